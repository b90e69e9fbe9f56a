#include "link/server/request_processing.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "link/protocol/byte_order.h"
#include "link/protocol/request_block.h"
#include "link/server/write_effects.h"

namespace tessel {

namespace {

using protocol::RecordView;
using protocol::RequestType;

void readInto(const Place& place, std::uint8_t* answer, std::uint32_t size, HostAccess& host) {
  if (place.inHost) {
    host.readMemory(place.hostAddress, answer, size);
  } else {
    // Only the cell's bytes move; the rest of the answer keeps what the client wrote.
    std::memcpy(answer, place.bytes, std::min(size, place.room));
  }
}

void writeFrom(const Place& place, const std::uint8_t* data, std::uint32_t size, HostAccess& host) {
  if (place.inHost) {
    host.writeMemory(place.hostAddress, data, size);
  } else {
    std::memcpy(place.bytes, data, std::min(size, place.room));
  }
}

// Carries out one whole record; false when the walk ends after it (FindBytes).
bool carryOut(const RecordView& record, std::uint8_t* block, std::uint32_t blockSize,
              OffsetMap& map, HostAccess& host) {
  std::uint8_t* variable = block + record.variablePosition;
  switch (static_cast<RequestType>(record.type)) {
    case RequestType::ReadOffset:
      if (record.variableSize != 0) {
        readInto(map.mapOffset(record.words[0]), variable, record.variableSize, host);
      }
      return true;
    case RequestType::ReadAddress:
      if (record.variableSize != 0) host.readMemory(record.words[0], variable, record.variableSize);
      return true;
    case RequestType::WriteOffset:
      if (record.variableSize != 0) {
        writeFrom(map.mapOffset(record.words[0]), variable, record.variableSize, host);
        applyWriteEffects(record.words[0], map.cells(), host);
      }
      return true;
    case RequestType::WriteAddress:
      if (record.variableSize != 0) {
        host.writeMemory(record.words[0], variable, record.variableSize);
      }
      return true;
    case RequestType::GetTokenVar: {
      const hostmodule::TokenVar tokenVar = lookupToken(host, record.words[0]);
      std::memcpy(variable, tokenVar.value, sizeof tokenVar.value);
      return true;
    }
    case RequestType::SetTokenVar: {
      const hostmodule::TokenVar tokenVar = lookupToken(host, record.words[0]);
      if (tokenVar.storage != 0) host.writeMemory(tokenVar.storage, variable, 8);
      return true;
    }
    case RequestType::FindBytes: {
      if (record.variableSize != 0) {
        findBytes(record.words[0], record.words[1], variable, record.variableSize, host);
      }
      // The end mark after the pattern ends the list; it is left out only when it would
      // cross the end of the block, where the walk ends all the same.
      const std::uint32_t mark = record.position + record.length;
      if (std::uint64_t{mark} + protocol::kEndMarkSize <= blockSize) {
        protocol::storeU32(block + mark, 0);
      }
      return false;
    }
    case RequestType::EndOfBlock: break;
  }
  return false;
}

}  // namespace

void findBytes(std::uint32_t first, std::uint32_t last, const std::uint8_t* pattern,
               std::uint32_t length, HostAccess& host) {
  // Compared in place: a pattern may be as long as a direct caller's memory, and no copy of it
  // may be asked of the host's heap.
  const bool upwards = first < last;
  for (std::uint32_t address = first;; upwards ? ++address : --address) {
    if (host.memoryEquals(address, pattern, length)) {
      char line[40];
      std::snprintf(line, sizeof line, "value found at %" PRId32 "\n",
                    static_cast<std::int32_t>(address));
      host.logLine(line);
    }
    if (address == last) break;
  }
}

std::uint32_t processBlock(std::uint8_t* block, std::uint32_t blockSize, OffsetMap& map,
                           HostAccess& host) {
  protocol::BlockWalker walker(block, blockSize);
  RecordView record;
  for (;;) {
    switch (walker.next(record)) {
      case protocol::WalkStep::End: return protocol::kResultDone;
      case protocol::WalkStep::Truncated: return protocol::kResultStopped;
      case protocol::WalkStep::UnknownType:
        protocol::storeU32(block + record.position, 0);
        return protocol::kResultStopped;
      case protocol::WalkStep::Record:
        if (!carryOut(record, block, blockSize, map, host)) return protocol::kResultStopped;
        break;
    }
  }
}

}  // namespace tessel
