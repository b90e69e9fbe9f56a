/*
 * Parses the whole text in one pass into nested maps and answers lookups from them. Section names
 * and keys are folded both when stored and when asked for, which makes plain map lookups ignore
 * case.
 */
#include "menu/ini_file.h"

#include "menu/ansi_text.h"

namespace quillbar {

TIniFile::TIniFile(std::string_view text) {
  Entries* current = nullptr;  // null before the first section and in a repeated one
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    const bool crlf = end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n';
    // At the end of the text this steps past its size, which ends the loop.
    pos = end + (crlf ? 2 : 1);

    if (line.empty() || line.front() == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      auto [it, inserted] = sections_.try_emplace(FoldedText(line.substr(1, line.size() - 2)));
      // Map nodes do not move, so the pointer stays valid while later sections are inserted.
      current = inserted ? &it->second : nullptr;
      continue;
    }
    if (current == nullptr) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // try_emplace leaves an existing key's value alone. "Open=a=b" is stored as "open" with "a=b".
    current->try_emplace(FoldedText(line.substr(0, equals)), line.substr(equals + 1));
  }
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view fallback) const {
  const auto s = sections_.find(FoldedText(section));
  if (s == sections_.end()) return std::string(fallback);
  const auto k = s->second.find(FoldedText(key));
  // A key present with an empty value returns that empty value, not the fallback.
  if (k == s->second.end()) return std::string(fallback);
  return k->second;
}

}  // namespace quillbar
