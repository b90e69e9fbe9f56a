/*
 * Cuts text into fields, compares it without regard to case and prints bytes as hex. Fields and
 * query values are views into the caller's text, which must outlive them.
 */
#include "tools/tesselnet/text_fields.h"

#include <algorithm>
#include <cctype>

namespace tesselnet {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    // A separator always leaves a part on each side: "a,,b" gives "a", "", "b", and an empty text
    // gives one empty part.
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool sameText(std::string_view a, std::string_view b) {
  // Passing both ends makes texts of different length unequal instead of reading past b.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // tolower is undefined for the negative values a plain char can hold.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string hexText(const std::uint8_t* bytes, std::uint32_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::uint32_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::optional<std::string_view> queryParameter(std::string_view query, std::string_view key) {
  for (std::string_view pair : split(query, '&')) {
    const std::size_t equals = pair.find('=');
    // The first matching pair wins, and its first '=' divides it: "a=b=c" gives "b=c".
    if (pair.substr(0, equals) == key) {
      return equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
    }
  }
  return std::nullopt;
}

}  // namespace tesselnet
