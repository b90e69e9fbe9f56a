// Nanoseconds per mapOffset over every mapped offset, by kind of entry, against a host whose
// token lookup is a plain array read, so the figure is the map's own. Every offset's place is
// checked first; the run fails when one went astray.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "link/server/offset_map.h"

namespace {

// Does as little as each call allows, so that the host adds next to nothing to the time: reads
// give zeros, writes succeed, comparisons never match, and events and log lines are dropped.
class ArrayHost : public tessel::HostAccess {
 public:
  ArrayHost() {
    for (std::uint32_t i = 0; i < kTokens; ++i) {
      // Each token holds the raw bytes of a double of its own: token 4 holds 6.0.
      const double value = i * 1.5;
      std::memcpy(values_[i], &value, 8);
    }
  }
  void lookupTokenVar(hostmodule::TokenVar& tokenVar) override {
    // An id of 1024 or more leaves the value as the caller set it, which keeps the copy inside the
    // array.
    if (tokenVar.id < kTokens) std::memcpy(tokenVar.value, values_[tokenVar.id], 8);
  }
  void sendHostEvent(std::uint32_t, std::int32_t) override {}
  bool readMemory(std::uint32_t, void* to, std::uint32_t size) override {
    std::memset(to, 0, size);
    return true;
  }
  bool writeMemory(std::uint32_t, const void*, std::uint32_t) override { return true; }
  bool memoryEquals(std::uint32_t, const std::uint8_t*, std::uint32_t) override { return false; }
  void logLine(const char*) override {}

 private:
  static constexpr std::uint32_t kTokens = 1024;
  std::uint8_t values_[kTokens][8];
};

// How many offsets map where their kind goes: host memory offsets into the host's data, every
// other offset into one of the server's own cells.
std::size_t mappedAsExpected(tessel::OffsetMap& map, const std::vector<std::uint32_t>& offsets,
                             bool hostMemory) {
  // The caller compares this count with the size of the list, so an empty list passes with 0. For
  // host memory only the lower bound of the address is checked.
  std::size_t expected = 0;
  for (const std::uint32_t offset : offsets) {
    const tessel::Place place = map.mapOffset(offset);
    const bool right = hostMemory ? place.inHost && place.hostAddress >= tessel::hostDataBase
                                  : !place.inHost && place.bytes != nullptr && place.room > 0;
    expected += right ? 1 : 0;
  }
  return expected;
}

double nanosecondsPerMapping(tessel::OffsetMap& map, const std::vector<std::uint32_t>& offsets) {
  // Without this an empty list would divide by zero below.
  if (offsets.empty()) return 0;
  constexpr int kRounds = 2000;
  // Volatile, and fed from each place, so that the compiler cannot drop the calls as unused. Its
  // own load and store are part of the figure.
  volatile std::uint32_t sink = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    for (const std::uint32_t offset : offsets) {
      const tessel::Place place = map.mapOffset(offset);
      sink = sink + place.room + place.hostAddress;
    }
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  // A list of 1000 offsets makes 2,000,000 calls, so 20 ms in all would come out as 10 ns a call.
  return elapsed.count() / (double(kRounds) * offsets.size());
}

}  // namespace

int main() {
  ArrayHost host;
  tessel::OffsetMap map(host);
  std::vector<std::uint32_t> hostMemory, token, composed, all;
  for (const tessel::MappedRange& range : tessel::mappedRanges()) {
    // The last offset belongs to the range. The 64-bit counter can step past a last offset of
    // 0xFFFFFFFF, where a 32-bit one would wrap to 0 and never end.
    for (std::uint64_t offset = range.first; offset <= range.last; ++offset) {
      // Any kind that is neither host memory nor token is counted as composed.
      auto& list = range.kind == tessel::PlaceKind::HostMemory ? hostMemory
                   : range.kind == tessel::PlaceKind::Token    ? token
                                                               : composed;
      list.push_back(static_cast<std::uint32_t>(offset));
      all.push_back(static_cast<std::uint32_t>(offset));
    }
  }
  std::vector<std::uint32_t> unknown;
  // Spread from 0x10000 up to 0x10000 + 999 * 7919 = 7976617. They stay out of the list of all
  // mapped offsets, yet the check still wants a cell of the server's own for each.
  for (std::uint32_t i = 0; i < 1000; ++i) unknown.push_back(0x10000 + i * 7919);
  // The rows refer to the vectors rather than copy them, so the vectors must outlive the table.
  const struct {
    const char* name;
    const std::vector<std::uint32_t>& offsets;
    bool hostMemory;
  } lists[] = {{"host memory", hostMemory, true},
               {"token", token, false},
               {"composed", composed, false},
               {"unknown", unknown, false}};
  std::printf("mapOffset, ns per call (%zu entries, %zu mapped offsets)\n",
              tessel::mappedRanges().size(), all.size());
  bool allExpected = true;
  for (const auto& list : lists) {
    const std::size_t expected = mappedAsExpected(map, list.offsets, list.hostMemory);
    // A failed list is remembered but does not end the loop, so the figures of the others are
    // still printed before the run returns 1.
    allExpected = allExpected && expected == list.offsets.size();
    std::printf("  %-12s %6zu offsets  %7.1f ns  (%zu mapped where their kind goes)\n", list.name,
                list.offsets.size(), nanosecondsPerMapping(map, list.offsets), expected);
  }
  std::printf("  every mapped %6zu offsets  %7.1f ns\n", all.size(),
              nanosecondsPerMapping(map, all));
  if (!allExpected) {
    std::printf("some offsets were not mapped where their kind goes\n");
    return 1;
  }
  return 0;
}
