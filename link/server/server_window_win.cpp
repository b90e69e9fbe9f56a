// The hidden window's procedure: finds the request block of a call message and hands it to the
// request processing, bounded by the memory the system says the block lies in.
#include <cstring>

#include "link/protocol/request_block.h"
#include "link/server/request_processing.h"
#include "link/server/tessel_win.h"

namespace tessel {

namespace {

constexpr std::size_t kAtomNameSize = 260;

hostmodule::HostAddress module15() {
  return hostmodule::importedInterface(ImportTable, hostmodule::kHostModule15);
}

// The bytes from `start` to the end of the run of writable pages that holds it; 0 when its
// page is not writable.
std::uint32_t writableRun(void* start) {
  const auto at = reinterpret_cast<std::uintptr_t>(start);
  hostmodule::PageRun run;
  if (!hostmodule::SystemPages().runAt(at, run) || !run.writable) return 0;
  const std::uint64_t bytes = run.base + run.size - at;
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes);
}

// What the system said about the host's pages holds for one block, no longer.
class RememberedPages {
 public:
  explicit RememberedPages(hostmodule::MemoryProbe& probe) : probe_(probe) {
    probe_.startRemembering();
  }
  ~RememberedPages() { probe_.stopRemembering(); }
  RememberedPages(const RememberedPages&) = delete;
  RememberedPages& operator=(const RememberedPages&) = delete;

 private:
  hostmodule::MemoryProbe& probe_;
};

class MappingHandle {
 public:
  explicit MappingHandle(HANDLE handle) : handle_(handle) {}
  ~MappingHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  MappingHandle(const MappingHandle&) = delete;
  MappingHandle& operator=(const MappingHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

class MappedView {
 public:
  explicit MappedView(void* view) : view_(view) {}
  ~MappedView() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
  }
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;
  void* get() const { return view_; }

 private:
  void* view_;
};

std::uint32_t processAt(void* block) {
  const std::uint32_t size = writableRun(block);
  if (size == 0) return protocol::kResultStopped;
  ModuleState& state = moduleState();
  RememberedPages pages(state.host.probe());
  return processBlock(static_cast<std::uint8_t*>(block), size, state.map, state.host);
}

LRESULT onCallMessage(WPARAM wParam) {
  char name[kAtomNameSize];
  if (GlobalGetAtomNameA(static_cast<ATOM>(wParam & 0xFFFF), name, sizeof name) == 0) {
    return protocol::kResultStopped;
  }
  MappingHandle mapping(OpenFileMappingA(FILE_MAP_WRITE, FALSE, name));
  if (mapping.get() == nullptr) return protocol::kResultStopped;
  MappedView view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
  if (view.get() == nullptr) return protocol::kResultStopped;
  return processAt(view.get());
}

LRESULT onDirectCall(LPARAM lParam) {
  if (lParam == 0) return protocol::kResultStopped;
  return processAt(reinterpret_cast<void*>(lParam));
}

}  // namespace

void Win32Host::lookupTokenVar(hostmodule::TokenVar& tokenVar) {
  if (const hostmodule::HostAddress table = module15()) {
    hostmodule::HostModule15(table).lookupTokenVar(&tokenVar);
  }
}

void Win32Host::sendHostEvent(std::uint32_t eventNumber, std::int32_t value) {
  if (const hostmodule::HostAddress table = module15()) {
    hostmodule::HostModule15(table).sendHostEvent(eventNumber, static_cast<std::uint32_t>(value));
    // Acting on an event, the host may have allocated or freed memory.
    probe_.forget();
  }
}

bool Win32Host::readMemory(std::uint32_t address, void* to, std::uint32_t size) {
  if (!probe_.readable(address, size)) return false;
  std::memmove(to, address32::to<const void>(address), size);
  return true;
}

bool Win32Host::writeMemory(std::uint32_t address, const void* from, std::uint32_t size) {
  if (!probe_.writable(address, size)) return false;
  std::memmove(address32::to<void>(address), from, size);
  return true;
}

bool Win32Host::memoryEquals(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t size) {
  return probe_.readable(address, size) &&
         std::memcmp(address32::to<const void>(address), bytes, size) == 0;
}

void Win32Host::logLine(const char* line) { writeLogLine("a+", line); }

LRESULT CALLBACK serverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const UINT callMessage = moduleState().callMessage;
  // An exception must never unwind into the host's message dispatch: a block that could not
  // be carried out is answered as stopped.
  try {
    // A Deaf module has no call message; 0 would otherwise answer WM_NULL.
    if (callMessage != 0 && message == callMessage) return onCallMessage(wParam);
    if (message == protocol::kDirectCallMessage) return onDirectCall(lParam);
  } catch (...) {
    return protocol::kResultStopped;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace tessel
