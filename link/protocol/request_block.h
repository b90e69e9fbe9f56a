// The request block: the one format between a link client and the link server.
// Everything here is plain bytes; nothing knows of Windows or of the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "link/protocol/tessel_protocol.h"

namespace protocol {

constexpr std::uint32_t kBlockSize = TESSEL_BLOCK_SIZE;
// Records plus the 4-byte end mark never pass this byte; the last 256 bytes stay unused.
constexpr std::uint32_t kFillLimit = TESSEL_FILL_LIMIT;
constexpr std::uint32_t kEndMarkSize = TESSEL_END_MARK_SIZE;

constexpr char kCallMessageName[] = TESSEL_CALL_MESSAGE_NAME;
constexpr std::uint32_t kDirectCallMessage = TESSEL_DIRECT_CALL_MESSAGE;
constexpr char kServerWindowClass[] = TESSEL_SERVER_CLASS;
constexpr char kServerWindowTitle[] = TESSEL_SERVER_TITLE;
// Clients search this class name; class names compare without regard to case.
constexpr char kServerSearchClass[] = TESSEL_SERVER_SEARCH_CLASS;
constexpr char kWideClientWindowTitle[] = TESSEL_WIDE_CLIENT_TITLE;

// Message results of both call messages.
constexpr std::uint32_t kResultDone = TESSEL_RESULT_DONE;
constexpr std::uint32_t kResultStopped = TESSEL_RESULT_STOPPED;

enum class RequestType : std::uint32_t {
  EndOfBlock = TESSEL_END_OF_BLOCK,
  ReadOffset = TESSEL_READ_OFFSET,
  WriteOffset = TESSEL_WRITE_OFFSET,
  ReadAddress = TESSEL_READ_ADDRESS,
  WriteAddress = TESSEL_WRITE_ADDRESS,
  GetTokenVar = TESSEL_GET_TOKEN_VAR,
  SetTokenVar = TESSEL_SET_TOKEN_VAR,
  FindBytes = TESSEL_FIND_BYTES,
};
constexpr std::uint32_t kHighestRequestType = TESSEL_FIND_BYTES;
// The type field of the end mark, as a number.
constexpr std::uint32_t kEndOfBlockType = TESSEL_END_OF_BLOCK;
// A token variable's value, in GetTokenVar and SetTokenVar records.
constexpr std::uint32_t kTokenValueSize = 8;

// Fixed parts of the record kinds, as the public header lays them out for every client.
using ReadOffsetHeader = TesselReadOffset;
using WriteOffsetHeader = TesselWriteOffset;
using ReadAddressHeader = TesselReadAddress;
using WriteAddressHeader = TesselWriteAddress;
using GetTokenVarRecord = TesselGetTokenVar;
using SetTokenVarRecord = TesselSetTokenVar;
using FindBytesHeader = TesselFindBytes;
static_assert(sizeof(TesselU32) == 4);
static_assert(sizeof(ReadOffsetHeader) == 16 && sizeof(WriteOffsetHeader) == 12);
static_assert(sizeof(ReadAddressHeader) == 16 && sizeof(WriteAddressHeader) == 12);
static_assert(sizeof(GetTokenVarRecord) == 20 && sizeof(SetTokenVarRecord) == 16);
static_assert(sizeof(FindBytesHeader) == 16);
static_assert(offsetof(ReadOffsetHeader, destination) == 12);
static_assert(offsetof(GetTokenVarRecord, value) == 12 && offsetof(SetTokenVarRecord, value) == 8);
static_assert(offsetof(FindBytesHeader, length) == 12);

// Byte length of a kind's fixed part (the whole record for kinds 0, 5 and 6); 0 for unknown kinds.
std::uint32_t fixedPartSize(std::uint32_t type);
// Whether the kind carries a variable part of `size` bytes after its fixed part.
bool hasVariablePart(std::uint32_t type);

// "Tessel:Call:<pid>:<counter>", hexadecimal with upper-case digits and no leading zeros. Other
// servers may expect no longer name than the one of the largest process id with counter 1.
constexpr std::size_t kBlockNameBufferSize = TESSEL_BLOCK_NAME_BUFFER;
constexpr std::size_t kBlockNameMaxLength = TESSEL_BLOCK_NAME_MAX_LENGTH;
// The counters whose names fit beside the process id run from 1 to this.
std::uint32_t largestSessionCounter(std::uint32_t processId);
// A counter past the largest that fits wraps round to 1 and on.
std::string blockName(std::uint32_t processId, std::uint32_t sessionCounter = 1);

// Appends records to a block, keeping records plus end mark within the fill limit.
// Each append returns the byte position of the record's variable part (answer area or data),
// or nothing when the record would pass the limit; a refused record changes nothing.
class BlockWriter {
 public:
  explicit BlockWriter(std::uint8_t* block, std::uint32_t fillLimit = kFillLimit)
      : block_(block), fillLimit_(fillLimit) {}

  std::optional<std::uint32_t> appendReadOffset(std::uint32_t offset, std::uint32_t size,
                                                std::uint32_t destination);
  std::optional<std::uint32_t> appendWriteOffset(std::uint32_t offset, const void* data,
                                                 std::uint32_t size);
  std::optional<std::uint32_t> appendReadAddress(std::uint32_t address, std::uint32_t size);
  std::optional<std::uint32_t> appendWriteAddress(std::uint32_t address, const void* data,
                                                  std::uint32_t size);
  std::optional<std::uint32_t> appendGetTokenVar(std::uint32_t token);
  std::optional<std::uint32_t> appendSetTokenVar(std::uint32_t token, const std::uint8_t value[8]);
  std::optional<std::uint32_t> appendFindBytes(std::uint32_t first, std::uint32_t last,
                                               const void* pattern, std::uint32_t length);

  // Writes the end mark after the last record (always room for it: appends keep it).
  void finish();
  // Drops every queued record.
  void clear() { used_ = 0; }
  std::uint32_t used() const { return used_; }
  bool empty() const { return used_ == 0; }

 private:
  bool fits(std::uint64_t recordLength) const {
    return used_ + recordLength + kEndMarkSize <= fillLimit_;
  }
  std::optional<std::uint32_t> append(const std::uint32_t* words, std::uint32_t wordCount,
                                      const void* variable, std::uint32_t variableSize);

  std::uint8_t* block_;
  std::uint32_t fillLimit_;
  std::uint32_t used_ = 0;
};

// One record as the walker found it. `words` holds the fixed part's 32-bit fields after the
// type, in block order (offset or address, size, ...); unused entries are 0.
struct RecordView {
  std::uint32_t position = 0;  // byte position of the record's type field
  std::uint32_t type = 0;
  std::uint32_t words[3] = {0, 0, 0};
  // Where the answer area, data or pattern begins and its size; for the token kinds, the
  // 8-byte value inside the fixed part.
  std::uint32_t variablePosition = 0;
  std::uint32_t variableSize = 0;
  std::uint32_t length = 0;  // whole record; the next one begins `length` bytes on
};

enum class WalkStep {
  Record,       // a whole record of a known kind lies inside the block
  End,          // an EndOfBlock type
  UnknownType,  // a type above 7; `position` says where
  Truncated,    // the record (or its type field) would cross the block's end; not read
};

// Steps through a block by record lengths, never reading at or past `blockSize`.
class BlockWalker {
 public:
  BlockWalker(const std::uint8_t* block, std::uint32_t blockSize, std::uint32_t start = 0)
      : block_(block), size_(blockSize), position_(start) {}

  // Reads the record at the current position; on Record it moves past it.
  WalkStep next(RecordView& record);
  std::uint32_t position() const { return position_; }

 private:
  const std::uint8_t* block_;
  std::uint32_t size_;
  std::uint32_t position_;
};

}  // namespace protocol
