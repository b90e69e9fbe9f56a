// What the server asks of the host process. The request processing, the offset map and the
// write effects reach the host only through this, so they can be driven by a fake host in
// native tests and by the real one (module 15, probed memory, the log file) inside the host.
#pragma once

#include <cstdint>

#include "hostmodule/host_module.h"

namespace tessel {

// The host's data as this version of the host lays it out; never looked up at run time.
constexpr std::uint32_t hostDataBase = 0x20CE0000;

class HostAccess {
 public:
  virtual ~HostAccess() = default;

  // Module 15's lookup: fills storage, type and value of a record whose id the caller set.
  virtual void lookupTokenVar(hostmodule::TokenVar& tokenVar) = 0;
  virtual void sendHostEvent(std::uint32_t eventNumber, std::int32_t value) = 0;

  // Copy `size` bytes from or to a host address when the whole range passes the probe;
  // otherwise nothing moves and the answer is false.
  virtual bool readMemory(std::uint32_t address, void* to, std::uint32_t size) = 0;
  virtual bool writeMemory(std::uint32_t address, const void* from, std::uint32_t size) = 0;
  // Whether the host bytes at `address` equal `bytes`, compared in place; false when the range
  // does not pass the probe.
  virtual bool memoryEquals(std::uint32_t address, const std::uint8_t* bytes,
                            std::uint32_t size) = 0;

  // One line of the server log, with its line feed.
  virtual void logLine(const char* line) = 0;
};

}  // namespace tessel
