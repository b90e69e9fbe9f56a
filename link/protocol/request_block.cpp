/*
 * Writes and reads the packed records of a request block, and makes the names of such blocks. The
 * public appends of BlockWriter set out a record's fixed words and hand them to one private
 * append, which checks the fill limit before it writes; finish then puts the end mark. BlockWalker
 * goes the other way and takes from the layout table how long a record is, and so where the next
 * begins. Both work on memory that the caller owns and must keep alive.
 */
#include "link/protocol/request_block.h"

#include <cstdio>
#include <cstring>

#include "link/protocol/byte_order.h"

namespace protocol {

namespace {

// How each kind lies in the block. `sizeWord` names the word after the type that holds the
// variable part's length (-1: no variable part); the token kinds carry an 8-byte value at the
// end of their fixed part instead.
struct KindLayout {
  std::uint32_t fixedSize;
  std::uint32_t wordCount;  // 32-bit fields after the type
  int sizeWord;
};

// Indexed by the type number, so the rows must keep the order of the types and reach up to
// kHighestRequestType. `sizeWord` counts from 0 after the type.
constexpr KindLayout kLayouts[] = {
    {kEndMarkSize, 0, -1},               // EndOfBlock
    {sizeof(ReadOffsetHeader), 3, 1},    // ReadOffset: offset, size, destination
    {sizeof(WriteOffsetHeader), 2, 1},   // WriteOffset: offset, size
    {sizeof(ReadAddressHeader), 3, 1},   // ReadAddress: address, size, reserved
    {sizeof(WriteAddressHeader), 2, 1},  // WriteAddress: address, size
    {sizeof(GetTokenVarRecord), 2, -1},  // GetTokenVar: token, reserved, value
    {sizeof(SetTokenVarRecord), 1, -1},  // SetTokenVar: token, value
    {sizeof(FindBytesHeader), 3, 2},     // FindBytes: first, last, length
};

}  // namespace

std::uint32_t fixedPartSize(std::uint32_t type) {
  return type <= kHighestRequestType ? kLayouts[type].fixedSize : 0;
}

bool hasVariablePart(std::uint32_t type) {
  return type <= kHighestRequestType && kLayouts[type].sizeWord >= 0;
}

std::uint32_t largestSessionCounter(std::uint32_t processId) {
  int processDigits = 1;
  while (processId >>= 4) ++processDigits;
  // The prefix and the two separators.
  constexpr int kFixedLength = sizeof TESSEL_BLOCK_NAME_PREFIX - 1 + 2;
  // Process id 0x5A4 has 3 digits: 22 - 13 - 3 leaves 6 for the counter, so the largest is
  // 0xFFFFFF.
  const int counterDigits = static_cast<int>(kBlockNameMaxLength) - kFixedLength - processDigits;
  // A one-digit process id leaves 8 digits, a shift by 32, which needs the 64-bit operand.
  return static_cast<std::uint32_t>((std::uint64_t{1} << (4 * counterDigits)) - 1);
}

std::string blockName(std::uint32_t processId, std::uint32_t sessionCounter) {
  // Wraps on a count from 0, then goes back to 1 and up. With a largest of 0xF, counter 0x10 gives
  // 15 % 15 + 1 = 1.
  const std::uint32_t counter = (sessionCounter - 1) % largestSessionCounter(processId) + 1;
  char name[kBlockNameBufferSize];
  std::snprintf(name, sizeof name, TESSEL_BLOCK_NAME_FORMAT, static_cast<unsigned>(processId),
                static_cast<unsigned>(counter));
  return name;
}

std::optional<std::uint32_t> BlockWriter::append(const std::uint32_t* words,
                                                 std::uint32_t wordCount, const void* variable,
                                                 std::uint32_t variableSize) {
  // Summed in 64 bits: 16 + 0xFFFFFFF0 would wrap to 0 in 32 bits and pass the limit check.
  const std::uint64_t length = std::uint64_t{wordCount} * 4 + variableSize;
  if (!fits(length)) return std::nullopt;
  std::uint8_t* at = block_ + used_;
  for (std::uint32_t i = 0; i < wordCount; ++i) storeU32(at + 4 * i, words[i]);
  const std::uint32_t variablePosition = used_ + wordCount * 4;
  // A size of 0 may come with a null pointer, so nothing is copied or cleared then.
  if (variableSize != 0) {
    // Null stands for an answer area: it is zeroed, so bytes left from an earlier use of the block
    // do not pass for an answer.
    if (variable != nullptr) {
      std::memcpy(block_ + variablePosition, variable, variableSize);
    } else {
      std::memset(block_ + variablePosition, 0, variableSize);
    }
  }
  used_ = variablePosition + variableSize;
  return variablePosition;
}

std::optional<std::uint32_t> BlockWriter::appendReadOffset(std::uint32_t offset, std::uint32_t size,
                                                           std::uint32_t destination) {
  const std::uint32_t words[] = {1, offset, size, destination};
  return append(words, 4, nullptr, size);
}

std::optional<std::uint32_t> BlockWriter::appendWriteOffset(std::uint32_t offset, const void* data,
                                                            std::uint32_t size) {
  const std::uint32_t words[] = {2, offset, size};
  return append(words, 3, data, size);
}

std::optional<std::uint32_t> BlockWriter::appendReadAddress(std::uint32_t address,
                                                            std::uint32_t size) {
  const std::uint32_t words[] = {3, address, size, 0};
  return append(words, 4, nullptr, size);
}

std::optional<std::uint32_t> BlockWriter::appendWriteAddress(std::uint32_t address,
                                                             const void* data, std::uint32_t size) {
  const std::uint32_t words[] = {4, address, size};
  return append(words, 3, data, size);
}

std::optional<std::uint32_t> BlockWriter::appendGetTokenVar(std::uint32_t token) {
  const std::uint32_t words[] = {5, token, 0};
  // Three words make 12 bytes, so the zeroed value lands at byte 12 of the record, as the struct
  // has it.
  return append(words, 3, nullptr, kTokenValueSize);
}

std::optional<std::uint32_t> BlockWriter::appendSetTokenVar(std::uint32_t token,
                                                            const std::uint8_t value[8]) {
  const std::uint32_t words[] = {6, token};
  return append(words, 2, value, kTokenValueSize);
}

std::optional<std::uint32_t> BlockWriter::appendFindBytes(std::uint32_t first, std::uint32_t last,
                                                          const void* pattern,
                                                          std::uint32_t length) {
  const std::uint32_t words[] = {7, first, last, length};
  return append(words, 4, pattern, length);
}

// `used_` stays before the mark: a later append overwrites it, and finish must then be called
// again.
void BlockWriter::finish() { storeU32(block_ + used_, 0); }

WalkStep BlockWalker::next(RecordView& record) {
  // Cleared first, so a reused view keeps no words of the record before. Only a whole record moves
  // `position_`; after another result, a further call gives the same answer.
  record = RecordView{};
  record.position = position_;
  if (std::uint64_t{position_} + 4 > size_) return WalkStep::Truncated;
  record.type = loadU32(block_ + position_);
  if (record.type == 0) {
    record.length = kEndMarkSize;
    return WalkStep::End;
  }
  if (record.type > kHighestRequestType) return WalkStep::UnknownType;

  const KindLayout& layout = kLayouts[record.type];
  // The fixed part must lie inside the block before its words, and the size among them, can be
  // read.
  if (std::uint64_t{position_} + layout.fixedSize > size_) return WalkStep::Truncated;
  for (std::uint32_t i = 0; i < layout.wordCount; ++i) {
    record.words[i] = loadU32(block_ + position_ + 4 + 4 * i);
  }
  std::uint64_t end = std::uint64_t{position_} + layout.fixedSize;
  if (layout.sizeWord >= 0) {
    record.variablePosition = position_ + layout.fixedSize;
    record.variableSize = record.words[layout.sizeWord];
    end += record.variableSize;
    // A record may end exactly at the block's end. The 64-bit sum matters for a size of 0xFFFFFFFF
    // after a 12-byte header, which would wrap to 11 in 32 bits.
    if (end > size_) return WalkStep::Truncated;
  } else {
    // Token kinds: the value sits at the end of the fixed part.
    record.variablePosition = position_ + layout.fixedSize - kTokenValueSize;
    record.variableSize = kTokenValueSize;
  }
  record.length = static_cast<std::uint32_t>(end - position_);
  // `end` is at most `size_` here, so the cast loses nothing.
  position_ = static_cast<std::uint32_t>(end);
  return WalkStep::Record;
}

}  // namespace protocol
