// The request block: the one format between a link client and the link server.
// Everything here is plain bytes; nothing knows of Windows or of the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace protocol {

constexpr std::uint32_t kBlockSize = 32768;
// Records plus the 4-byte end mark never pass this byte; the last 256 bytes stay unused.
constexpr std::uint32_t kFillLimit = 32512;
constexpr std::uint32_t kEndMarkSize = 4;

constexpr char kCallMessageName[] = "Tessel:Call";
constexpr std::uint32_t kDirectCallMessage = 0x0500;
constexpr char kServerWindowClass[] = "TESSEL";
constexpr char kServerWindowTitle[] = "Tessel";
// Clients search this class name; class names compare without regard to case.
constexpr char kServerSearchClass[] = "Tessel";
constexpr char kWideClientWindowTitle[] = "TesselWideClient";

// Message results of both call messages.
constexpr std::uint32_t kResultDone = 1;
constexpr std::uint32_t kResultStopped = 0;

enum class RequestType : std::uint32_t {
  EndOfBlock = 0,
  ReadOffset = 1,
  WriteOffset = 2,
  ReadAddress = 3,
  WriteAddress = 4,
  GetTokenVar = 5,
  SetTokenVar = 6,
  FindBytes = 7,
};
constexpr std::uint32_t kHighestRequestType = 7;

// Fixed parts of the record kinds, in block order; every field is 32-bit little-endian.
struct ReadOffsetHeader {
  std::uint32_t type, offset, size, destination;
};
struct WriteOffsetHeader {
  std::uint32_t type, offset, size;
};
struct ReadAddressHeader {
  std::uint32_t type, address, size, reserved;
};
struct WriteAddressHeader {
  std::uint32_t type, address, size;
};
struct GetTokenVarRecord {
  std::uint32_t type, token, reserved;
  std::uint8_t value[8];
};
struct SetTokenVarRecord {
  std::uint32_t type, token;
  std::uint8_t value[8];
};
struct FindBytesHeader {
  std::uint32_t type, first, last, length;
};
static_assert(sizeof(ReadOffsetHeader) == 16 && sizeof(WriteOffsetHeader) == 12);
static_assert(sizeof(ReadAddressHeader) == 16 && sizeof(WriteAddressHeader) == 12);
static_assert(sizeof(GetTokenVarRecord) == 20 && sizeof(SetTokenVarRecord) == 16);
static_assert(sizeof(FindBytesHeader) == 16);

// Byte length of a kind's fixed part (the whole record for kinds 0, 5 and 6); 0 for unknown kinds.
std::uint32_t fixedPartSize(std::uint32_t type);
// Whether the kind carries a variable part of `size` bytes after its fixed part.
bool hasVariablePart(std::uint32_t type);

// "Tessel:Call:<pid>:<counter>", hexadecimal with upper-case digits and no leading zeros.
constexpr std::size_t kBlockNameBufferSize = 24;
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
