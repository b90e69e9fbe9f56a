// Link records as people and programs type them: offsets and integers in decimal or 0x hex, a
// write's value as the bytes it sends, and the room records take in a request block. tesselctl
// and tesselnet read and check what they are given with these, so both take the same numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace linkvalues {

// One record of a block: a read, or a write of `size` bytes of `value` (1, 2, 4 or 8 bytes,
// little-endian, two's complement).
struct Record {
  bool write = false;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint64_t value = 0;
  bool operator==(const Record&) const = default;
};

// Numbers as typed: decimal, or hexadecimal with 0x. False for anything else or an overflow.
bool parseUnsigned(std::string_view text, std::uint64_t& value);
// The same, up to 0xFFFFFFFF.
bool parseOffset(std::string_view text, std::uint32_t& offset);

// `size` bytes of the link's offsets from `offset` on.
struct OffsetRange {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  bool operator==(const OffsetRange&) const = default;
};

// What is wrong with a range as typed.
enum class RangeFault { None, NotARange, BadOffset, BadSize, ZeroSize, PastTheEnd };

struct ParsedRange {
  RangeFault fault = RangeFault::None;
  // The offset is set once it was read, the size once it was read and at most maxSize.
  OffsetRange range;
  // The parts as typed, for the messages.
  std::string_view offsetText;
  std::string_view sizeText;
  bool ok() const { return fault == RangeFault::None; }
};
// Whether `size` bytes from `offset` make a range: 1 to `maxSize` bytes within the 32-bit
// offsets (ZeroSize, BadSize or PastTheEnd when not).
RangeFault rangeFault(std::uint32_t offset, std::uint64_t size, std::uint32_t maxSize);
// "OFFSET:SIZE", both numbers as parseUnsigned takes them: the offset up to 0xFFFFFFFF, the size
// 1 to `maxSize`, the range within the 32-bit offsets. Every tool reads ranges with it.
ParsedRange parseRange(std::string_view text, std::uint32_t maxSize);
// The same with offset and size given apart.
ParsedRange parseRange(std::string_view offset, std::string_view size, std::uint32_t maxSize);

// A value for `size` bytes: -2^(8 size - 1) up to 2^(8 size) - 1, stored as its two's
// complement bytes. Empty when it fits, else why not.
std::string parseValue(std::string_view text, std::uint32_t size, std::uint64_t& value);

// An argument as the tools' messages quote it: 'text'.
std::string quotedText(std::string_view text);
// "0x0560": four hex digits at least, upper case.
std::string offsetText(std::uint32_t offset);
// The little-endian bytes a write record sends.
std::vector<std::uint8_t> writeBytes(const Record& record);
// Bytes one read or write of `size` bytes takes in a request block.
std::uint64_t recordBytes(bool write, std::uint32_t size);
// Bytes the records take in a request block, with the end mark; a block holds them when this
// is at most the fill limit.
std::uint64_t blockBytes(const std::vector<Record>& records);

}  // namespace linkvalues
