// Small text helpers that the command line, the API and the stream rate share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesselnet {

std::vector<std::string_view> split(std::string_view text, char separator);
// Equal but for the case of ASCII letters, as HTTP compares header names and host names.
bool sameText(std::string_view a, std::string_view b);
// Two lowercase hex digits a byte.
std::string hexText(const std::uint8_t* bytes, std::uint32_t size);
// The value of `key` in a query "a=1&b=2" (empty for a key without '='); none when absent.
std::optional<std::string_view> queryParameter(std::string_view query, std::string_view key);

}  // namespace tesselnet
