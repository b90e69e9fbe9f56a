// The ini file as read once at load: sections of key=value entries, looked up without regard
// to letter case. The first of two equal section names and the first of two equal keys count.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace quillbar {

class TIniFile {
 public:
  TIniFile() = default;
  // Lines end with CR LF, CR or LF. Empty lines and lines starting with ";" are skipped;
  // "[name]" opens a section; lines before the first section are ignored; the key of an
  // entry is the text before its first "=", the value everything after it, untrimmed.
  explicit TIniFile(std::string_view text);

  // The value as written, or `fallback` when the section or key is missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;

 private:
  using Entries = std::map<std::string, std::string>;  // folded key -> value
  std::map<std::string, Entries> sections_;            // folded name -> entries
};

}  // namespace quillbar
