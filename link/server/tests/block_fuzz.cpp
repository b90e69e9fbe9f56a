// libFuzzer target: any bytes as a request block of exactly that size, worked through by the
// server core against a fake host; then every 16-bit word of the input as an offset for the map
// and the write effects. AddressSanitizer reports any byte touched outside the block or a cell.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "link/protocol/byte_order.h"
#include "link/protocol/request_block.h"
#include "link/server/offset_map.h"
#include "link/server/request_processing.h"
#include "link/server/tests/fake_host.h"
#include "link/server/write_effects.h"

namespace {

using tessel::testing::FakeHost;

constexpr std::uint32_t kTextRegion = 0x30000000;
constexpr std::uint32_t kSearchSpan = 256;

void prepareHost(FakeHost& host) {
  host.addRegion(kTextRegion, 0x100);
  host.putBytes(kTextRegion, "Boeing", 7);
  host.setTokenBytes(47, kTextRegion);
  host.setTokenBytes(56, kTextRegion + 0xFC);  // a text running into the region's end
  host.setTokenBytes(19, 0x7FFFFFFF);
  host.setTokenStorage(77, kTextRegion + 0xF8);
  host.setTokenStorage(78, kTextRegion + 0xFC);  // storage too short for eight bytes
  for (std::uint32_t token = 1; token < 1000; token += 7) host.setToken(token, token * 37.5);
  for (std::uint32_t i = 0; i < FakeHost::kHostDataSize; i += 97) {
    host.byteAt(tessel::hostDataBase + i) = static_cast<std::uint8_t>(i);
  }
}

// A search over the whole address space is legal but would take the fuzzer's whole budget:
// keep every FindBytes range short before the walk.
void shortenSearches(std::uint8_t* block, std::uint32_t size) {
  protocol::BlockWalker walker(block, size);
  protocol::RecordView record;
  while (walker.next(record) == protocol::WalkStep::Record) {
    if (record.type != static_cast<std::uint32_t>(protocol::RequestType::FindBytes)) continue;
    const std::uint32_t first = record.words[0];
    const std::uint32_t last = record.words[1];
    const std::uint32_t span = first < last ? last - first : first - last;
    if (span > kSearchSpan) {
      protocol::storeU32(block + record.position + 8,
                         first < last ? first + kSearchSpan : first - kSearchSpan);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > protocol::kBlockSize) return 0;
  FakeHost host;
  prepareHost(host);
  tessel::OffsetMap map(host);

  // Exactly `size` bytes on the heap, so AddressSanitizer guards the block's end.
  std::vector<std::uint8_t> block(data, data + size);
  shortenSearches(block.data(), static_cast<std::uint32_t>(size));
  tessel::processBlock(block.data(), static_cast<std::uint32_t>(size), map, host);

  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const std::uint32_t offset = protocol::loadU16(data + i);
    const tessel::Place place = map.mapOffset(offset);
    if (!place.inHost && place.room != 0) {
      std::uint8_t copy[88];
      std::memcpy(copy, place.bytes, place.room);
      std::memcpy(place.bytes, copy, place.room);
    }
    tessel::applyWriteEffects(offset, map.cells(), host);
  }
  return 0;
}
