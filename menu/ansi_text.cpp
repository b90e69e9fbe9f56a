/*
 * Folds, compares, trims, replaces and parses byte strings with fixed tables instead of the system
 * locale. FoldCase decides what counts as equal for SameText, and through it for EndsWithText and
 * ReplaceAllText; FoldedText applies the same rule to whole strings, so two folded strings are
 * equal exactly when SameText accepts the originals. TrimBlanks returns a view into the caller's
 * characters, which must outlive it.
 */
#include "menu/ansi_text.h"

namespace quillbar {

char FoldCase(char c) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and miss the
  // ranges below.
  const auto b = static_cast<unsigned char>(c);
  if (b >= 'A' && b <= 'Z') return static_cast<char>(b + 0x20);
  // À to Þ except the multiplication sign.
  if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<char>(b + 0x20);
  // These pairs do not lie 0x20 apart: Š to š is 0x10, Ÿ to ÿ is 0x60.
  switch (b) {
    case 0x8A: return static_cast<char>(0x9A);  // Š
    case 0x8C: return static_cast<char>(0x9C);  // Œ
    case 0x8E: return static_cast<char>(0x9E);  // Ž
    case 0x9F: return static_cast<char>(0xFF);  // Ÿ
    default: return c;
  }
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

bool EndsWithText(std::string_view text, std::string_view suffix) {
  // The length test comes first because the unsigned subtraction would wrap for a suffix longer
  // than the text.
  return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

std::string FoldedText(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = FoldCase(c);
  return folded;
}

std::string_view TrimBlanks(std::string_view text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string UpperCaseAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  return upper;
}

std::string ReplaceAllText(std::string_view text, std::string_view pattern,
                           std::string_view replacement) {
  // An empty pattern would match everywhere without advancing `i`, so the loop would never end.
  if (pattern.empty()) return std::string(text);
  std::string result;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.size() - i >= pattern.size() && SameText(text.substr(i, pattern.size()), pattern)) {
      result += replacement;
      i += pattern.size();
    } else {
      result += text[i++];
    }
  }
  return result;
}

std::optional<std::uint32_t> ParseNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  unsigned base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // A prefix without digits, such as "$" or "0x", is no number either.
  if (text.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && FoldCase(c) >= 'a' && FoldCase(c) <= 'f') {
      digit = static_cast<unsigned>(FoldCase(c) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    number = number * base + digit;
    // Checked after each digit, so the next step starts from at most 32 bits and cannot overflow
    // the 64-bit sum. "$1F" gives 1, then 1 * 16 + 15 = 31.
    if (number > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(number);
}

}  // namespace quillbar
