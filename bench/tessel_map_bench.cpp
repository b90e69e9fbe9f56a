// Nanoseconds per mapOffset over every mapped offset, by kind of entry, against a host whose
// token lookup is a plain array read, so the figure is the map's own.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "link/server/offset_map.h"

namespace {

class ArrayHost : public tessel::HostAccess {
 public:
  ArrayHost() {
    for (std::uint32_t i = 0; i < kTokens; ++i) {
      const double value = i * 1.5;
      std::memcpy(values_[i], &value, 8);
    }
  }
  void lookupTokenVar(hostmodule::TokenVar& tokenVar) override {
    if (tokenVar.id < kTokens) std::memcpy(tokenVar.value, values_[tokenVar.id], 8);
  }
  void sendHostEvent(std::uint32_t, std::int32_t) override {}
  bool readMemory(std::uint32_t, void* to, std::uint32_t size) override {
    std::memset(to, 0, size);
    return true;
  }
  bool writeMemory(std::uint32_t, const void*, std::uint32_t) override { return true; }
  void logLine(const char*) override {}

 private:
  static constexpr std::uint32_t kTokens = 1024;
  std::uint8_t values_[kTokens][8];
};

double nanosecondsPerMapping(tessel::OffsetMap& map, const std::vector<std::uint32_t>& offsets) {
  if (offsets.empty()) return 0;
  constexpr int kRounds = 2000;
  volatile std::uint32_t sink = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    for (const std::uint32_t offset : offsets) {
      const tessel::Place place = map.mapOffset(offset);
      sink = sink + place.room + place.hostAddress;
    }
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / (double(kRounds) * offsets.size());
}

}  // namespace

int main() {
  ArrayHost host;
  tessel::OffsetMap map(host);
  std::vector<std::uint32_t> hostMemory, token, composed, all;
  for (const tessel::MappedRange& range : tessel::mappedRanges()) {
    for (std::uint64_t offset = range.first; offset <= range.last; ++offset) {
      auto& list = range.kind == tessel::PlaceKind::HostMemory ? hostMemory
                   : range.kind == tessel::PlaceKind::Token    ? token
                                                               : composed;
      list.push_back(static_cast<std::uint32_t>(offset));
      all.push_back(static_cast<std::uint32_t>(offset));
    }
  }
  std::vector<std::uint32_t> unknown;
  for (std::uint32_t i = 0; i < 1000; ++i) unknown.push_back(0x10000 + i * 7919);
  std::printf("mapOffset, ns per call (%zu entries, %zu mapped offsets)\n",
              tessel::mappedRanges().size(), all.size());
  std::printf("  host memory  %6zu offsets  %7.1f ns\n", hostMemory.size(),
              nanosecondsPerMapping(map, hostMemory));
  std::printf("  token        %6zu offsets  %7.1f ns\n", token.size(),
              nanosecondsPerMapping(map, token));
  std::printf("  composed     %6zu offsets  %7.1f ns\n", composed.size(),
              nanosecondsPerMapping(map, composed));
  std::printf("  every mapped %6zu offsets  %7.1f ns\n", all.size(),
              nanosecondsPerMapping(map, all));
  std::printf("  unknown      %6zu offsets  %7.1f ns\n", unknown.size(),
              nanosecondsPerMapping(map, unknown));
  return 0;
}
