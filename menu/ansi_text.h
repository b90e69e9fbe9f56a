// Text helpers for the single-byte ANSI (code page 1252) text of the ini file and the menus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillbar {

// Letter case as the system compares names: ASCII and the CP1252 letters with an upper and
// a lower form fold together.
char FoldCase(char c);
bool SameText(std::string_view a, std::string_view b);
bool EndsWithText(std::string_view text, std::string_view suffix);
std::string FoldedText(std::string_view text);

// Drops spaces and control characters (every byte up to 0x20) at both ends.
std::string_view TrimBlanks(std::string_view text);

// Upper case of the letters a to z only.
std::string UpperCaseAscii(std::string_view text);

// Replaces every occurrence of `pattern`, letter case ignored, left to right; the inserted
// text is not searched again.
std::string ReplaceAllText(std::string_view text, std::string_view pattern,
                           std::string_view replacement);

// Decimal, or hexadecimal with a leading "$", "0x" or "0X"; leading spaces allowed. None
// when the text is no number or does not fit 32 bits.
std::optional<std::uint32_t> ParseNumber(std::string_view text);

}  // namespace quillbar
