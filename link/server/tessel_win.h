// What Tessel's module glue and its window procedure share inside the module.
#pragma once

#include <windows.h>

#include "hostmodule/host_module.h"
#include "hostmodule/memory_probe.h"
#include "hostmodule/system_pages_win.h"
#include "link/server/host_access.h"
#include "link/server/offset_map.h"

extern "C" {
extern hostmodule::ImportEntry ImportTable[];
}

namespace tessel {

// The host as the module sees it from inside: module 15 through the ImportTable the host
// filled, memory behind the probe of its pages, and the log file.
class Win32Host : public HostAccess {
 public:
  void lookupTokenVar(hostmodule::TokenVar& tokenVar) override;
  void sendHostEvent(std::uint32_t eventNumber, std::int32_t value) override;
  bool readMemory(std::uint32_t address, void* to, std::uint32_t size) override;
  bool writeMemory(std::uint32_t address, const void* from, std::uint32_t size) override;
  bool memoryEquals(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t size) override;
  void logLine(const char* line) override;

  hostmodule::MemoryProbe& probe() { return probe_; }

 private:
  hostmodule::SystemPages pages_;
  hostmodule::MemoryProbe probe_{pages_};
};

// The module's state, all of it: set up by moduleInit, kept for the life of the module.
struct ModuleState {
  HINSTANCE instanceHandle = nullptr;
  HWND serverWindow = nullptr;
  UINT callMessage = 0;
  bool classRegistered = false;
  Win32Host host;
  OffsetMap map{host};
};
ModuleState& moduleState();

// "modules\Tessel.out", opened and closed around each use; nothing when it cannot be opened.
void writeLogLine(const char* mode, const char* line);

LRESULT CALLBACK serverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace tessel
