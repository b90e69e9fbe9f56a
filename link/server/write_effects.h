// Writes to some token offsets land only in a result cell; these make the host take the written
// value over by sending host events.
#pragma once

#include <cstdint>

#include "link/server/host_access.h"
#include "link/server/offset_map.h"

namespace tessel {

// Runs after every WriteOffset record of non-zero size, also when the write was refused; reads
// the written value from the offset's cell as the map left it. Offsets without an effect do
// nothing.
void applyWriteEffects(std::uint32_t offset, const ResultCells& cells, HostAccess& host);

}  // namespace tessel
