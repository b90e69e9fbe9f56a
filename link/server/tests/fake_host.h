// A host for the server core outside the host process: memory regions at chosen 32-bit
// addresses (the host data block among them), token variables, and records of every event,
// lookup and log line.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "link/server/host_access.h"

namespace tessel::testing {

class FakeHost : public HostAccess {
 public:
  static constexpr std::uint32_t kHostDataSize = 0x8000;

  FakeHost() { addRegion(hostDataBase, kHostDataSize); }

  // A readable and writable region of zero bytes; regions must not touch one another.
  void addRegion(std::uint32_t start, std::uint32_t size) {
    regions_[start] = std::vector<std::uint8_t>(size, 0);
  }
  void removeRegion(std::uint32_t start) { regions_.erase(start); }

  // The host byte at `address`; the region must exist.
  std::uint8_t& byteAt(std::uint32_t address) { return *find(address, 1); }
  void putBytes(std::uint32_t address, const void* bytes, std::uint32_t size) {
    std::memcpy(find(address, size), bytes, size);
  }

  void setToken(std::uint32_t token, double value) { std::memcpy(tokens_[token].value, &value, 8); }
  void setTokenBytes(std::uint32_t token, std::uint64_t bytes) {
    std::memcpy(tokens_[token].value, &bytes, 8);
  }
  void setTokenStorage(std::uint32_t token, std::uint32_t storage) {
    tokens_[token].storage = storage;
  }

  void lookupTokenVar(hostmodule::TokenVar& tokenVar) override {
    lookups.push_back(tokenVar.id);
    const auto it = tokens_.find(tokenVar.id);
    if (it == tokens_.end()) return;  // a token the host does not serve: the record stays zero
    tokenVar.storage = it->second.storage;
    std::memcpy(tokenVar.value, it->second.value, 8);
  }
  void sendHostEvent(std::uint32_t eventNumber, std::int32_t value) override {
    events.emplace_back(eventNumber, value);
  }
  bool readMemory(std::uint32_t address, void* to, std::uint32_t size) override {
    ++probes;
    const std::uint8_t* from = find(address, size);
    if (from == nullptr) return false;
    std::memmove(to, from, size);
    return true;
  }
  bool writeMemory(std::uint32_t address, const void* from, std::uint32_t size) override {
    ++probes;
    std::uint8_t* to = find(address, size);
    if (to == nullptr) return false;
    std::memmove(to, from, size);
    return true;
  }
  bool memoryEquals(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t size) override {
    ++probes;
    const std::uint8_t* at = find(address, size);
    return at != nullptr && std::memcmp(at, bytes, size) == 0;
  }
  void logLine(const char* line) override { log.emplace_back(line); }

  std::vector<std::pair<std::uint32_t, std::int32_t>> events;
  std::vector<std::uint32_t> lookups;
  std::vector<std::string> log;
  std::uint64_t probes = 0;

 private:
  struct Token {
    std::uint32_t storage = 0;
    std::uint8_t value[8] = {};
  };

  // The bytes of [address, address + size) when they lie inside one region.
  std::uint8_t* find(std::uint32_t address, std::uint32_t size) {
    auto it = regions_.upper_bound(address);
    if (it == regions_.begin()) return nullptr;
    --it;
    const std::uint64_t offset = address - it->first;
    if (offset + size > it->second.size()) return nullptr;
    return it->second.data() + offset;
  }

  std::map<std::uint32_t, std::vector<std::uint8_t>> regions_;
  std::map<std::uint32_t, Token> tokens_;
};

}  // namespace tessel::testing
