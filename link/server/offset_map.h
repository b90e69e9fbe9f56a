// The link's address space: where the bytes of each offset number lie. An offset resolves to
// host memory, to one of the server's result cells (filled from host token variables or
// composed by the server) or, when the server does not serve it, to eight zero bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "link/server/host_access.h"

namespace tessel {

enum class CellId : std::uint8_t { Byte, Word, Dword, Int64, Raw8 };

// Static inside the server, zero when the module is loaded; each mapping overwrites only its
// own cell. Values are stored little-endian, as the client reads them.
struct ResultCells {
  std::uint8_t resultByte[1];
  std::uint8_t resultWord[2];
  std::uint8_t resultDword[4];
  std::uint8_t resultInt64[8];
  std::uint8_t resultRaw8[8];
  std::uint8_t scratchArea[88];
};

constexpr std::uint32_t kScratchFirst = 0x04E0;
constexpr std::uint32_t kTextSize = 6;

// Where a record's bytes move from or to. Host places are probed by the caller; server places
// bound every copy to `room`, the bytes from `bytes` to the end of the cell or area, so a
// request reaching past a cell moves only what lies inside it.
struct Place {
  bool inHost = false;
  std::uint32_t hostAddress = 0;
  std::uint8_t* bytes = nullptr;
  std::uint32_t room = 0;
};

enum class PlaceKind : std::uint8_t { HostMemory, Token, Composed };

// One entry of the map as a range of offset numbers (single offsets have first == last).
struct MappedRange {
  std::uint32_t first;
  std::uint32_t last;
  PlaceKind kind;
};
std::vector<MappedRange> mappedRanges();

// Widths and signed reads of the result cells, as the write effects see them.
std::uint32_t cellWidth(CellId cell);
std::int32_t cellValue(const ResultCells& cells, CellId cell);

// The host's value of a token variable: a zeroed record with only the id, looked up.
hostmodule::TokenVar lookupToken(HostAccess& host, std::uint32_t token);
double tokenDouble(HostAccess& host, std::uint32_t token);

class OffsetMap {
 public:
  explicit OffsetMap(HostAccess& host) : host_(host) {}
  ~OffsetMap() { releaseTextCopy(); }
  OffsetMap(const OffsetMap&) = delete;
  OffsetMap& operator=(const OffsetMap&) = delete;

  // Never fails: every offset number yields a place. A server place stays valid only until the
  // next call, which may overwrite the cell or free the text block.
  Place mapOffset(std::uint32_t offset);

  // The host byte that chooses between the two tokens of some entries; unreadable counts as 0.
  std::uint8_t tokenSetSelector();

  const ResultCells& cells() const { return cells_; }
  // Frees the 6-byte text block of the last text lookup, if any (the module's stop).
  void releaseTextCopy();

 private:
  Place serverPlace(std::uint8_t* bytes, std::uint32_t room) const;
  std::uint8_t* cellBytes(CellId cell);
  Place storeInCell(CellId cell, std::uint64_t value);
  Place textPlace(std::uint32_t token);

  HostAccess& host_;
  ResultCells cells_{};
  std::uint8_t* textCopy_ = nullptr;
};

}  // namespace tessel
