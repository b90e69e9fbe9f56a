// Works through a request block against the host, writing the answers in place.
#pragma once

#include <cstdint>

#include "link/server/host_access.h"
#include "link/server/offset_map.h"

namespace tessel {

// Carries out the records of the `blockSize` bytes at `block` in order and returns the message
// result: 1 when the walk reached the end mark, 0 when it stopped at an unknown type, after a
// FindBytes record, or at a record that would cross the end of the block. That last record is
// not carried out; the records before it are. Nothing outside the block is read or written.
std::uint32_t processBlock(std::uint8_t* block, std::uint32_t blockSize, OffsetMap& map,
                           HostAccess& host);

// Tests every address from `first` to `last` (both included, downwards when `last` is not above
// `first`) and logs each one where the pattern lies in readable memory.
void findBytes(std::uint32_t first, std::uint32_t last, const std::uint8_t* pattern,
               std::uint32_t length, HostAccess& host);

}  // namespace tessel
