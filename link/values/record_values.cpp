#include "link/values/record_values.h"

#include <cstdio>

#include "link/protocol/request_block.h"

namespace linkvalues {

bool parseUnsigned(std::string_view text, std::uint64_t& value) {
  unsigned base = 10;
  // A bare "0x" keeps base 10 and is then refused at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  std::uint64_t result = 0;
  for (const char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    // Tested before multiplying, since the product could wrap. With 1844674407370955161 read so
    // far, a next digit 5 still fits 64 bits and a 6 does not.
    if (result > (~std::uint64_t{0} - digit) / base) return false;
    result = result * base + digit;
  }
  // Written only on success: after a refusal the caller's value is unchanged.
  value = result;
  return true;
}

bool parseOffset(std::string_view text, std::uint32_t& offset) {
  std::uint64_t value = 0;
  if (!parseUnsigned(text, value) || value > 0xFFFFFFFFu) return false;
  offset = static_cast<std::uint32_t>(value);
  return true;
}

ParsedRange parseRange(std::string_view text, std::uint32_t maxSize) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
    ParsedRange parsed;
    parsed.fault = RangeFault::NotARange;
    parsed.offsetText = text;
    return parsed;
  }
  return parseRange(text.substr(0, colon), text.substr(colon + 1), maxSize);
}

RangeFault rangeFault(std::uint32_t offset, std::uint64_t size, std::uint32_t maxSize) {
  if (size > maxSize) return RangeFault::BadSize;
  if (size == 0) return RangeFault::ZeroSize;
  if (offset + size > 0x100000000u) return RangeFault::PastTheEnd;
  return RangeFault::None;
}

ParsedRange parseRange(std::string_view offset, std::string_view size, std::uint32_t maxSize) {
  ParsedRange parsed;
  parsed.offsetText = offset;
  parsed.sizeText = size;
  std::uint64_t bytes = 0;
  if (!parseOffset(offset, parsed.range.offset)) {
    parsed.fault = RangeFault::BadOffset;
  } else if (!parseUnsigned(size, bytes)) {
    parsed.fault = RangeFault::BadSize;
  } else {
    parsed.fault = rangeFault(parsed.range.offset, bytes, maxSize);
    // Kept when it is too small or runs past the end too, for the messages.
    if (parsed.fault != RangeFault::BadSize) parsed.range.size = static_cast<std::uint32_t>(bytes);
  }
  return parsed;
}

std::string quotedText(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string parseValue(std::string_view text, std::uint32_t size, std::uint64_t& value) {
  const bool negative = !text.empty() && text[0] == '-';
  std::uint64_t magnitude = 0;
  if (!parseUnsigned(negative ? text.substr(1) : text, magnitude)) {
    return "bad value " + quotedText(text) + ": give an integer such as 120, -5 or 0x78";
  }
  // The size must be 1 to 8, or the shifts below are undefined. At 64 bits the mask is written
  // out, because shifting by the full width is undefined too.
  const unsigned bits = size * 8;
  const std::uint64_t mask = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  // In one byte a negative number may reach 128 and a positive one 255.
  const std::uint64_t limit = negative ? std::uint64_t{1} << (bits - 1) : mask;
  if (magnitude > limit) {
    return "value " + quotedText(text) + " does not fit " + std::to_string(size) +
           (size == 1 ? " byte" : " bytes");
  }
  // Negates in unsigned arithmetic and keeps the low bytes: -5 in one byte becomes 0xFB.
  value = (negative ? ~magnitude + 1 : magnitude) & mask;
  return {};
}

std::string offsetText(std::uint32_t offset) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(offset));
  return text;
}

std::vector<std::uint8_t> writeBytes(const Record& record) {
  std::vector<std::uint8_t> bytes(record.size);
  // The value holds eight bytes; further ones in a longer record stay zero, as shifting by 64 or
  // more is undefined.
  for (std::uint32_t i = 0; i < record.size && i < 8; ++i) {
    bytes[i] = static_cast<std::uint8_t>(record.value >> (8 * i));
  }
  return bytes;
}

std::uint64_t recordBytes(bool write, std::uint32_t size) {
  return (write ? sizeof(protocol::WriteOffsetHeader) : sizeof(protocol::ReadOffsetHeader)) + size;
}

std::uint64_t blockBytes(const std::vector<Record>& records) {
  std::uint64_t bytes = protocol::kEndMarkSize;
  for (const Record& record : records) bytes += recordBytes(record.write, record.size);
  return bytes;
}

}  // namespace linkvalues
