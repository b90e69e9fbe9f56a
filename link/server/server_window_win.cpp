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

// A host range as a pointer, or null when it would wrap past the top of the address space.
template <typename T>
T* hostRange(std::uint32_t address, std::uint32_t size) {
  if (std::uint64_t{address} + size > 0x100000000ull) return nullptr;
  return address32::to<T>(address);
}

// The bytes from `start` to the end of the committed, readable and writable region that holds
// it; 0 when it is not such a region.
std::uint32_t writableRun(void* start) {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(start, &info, sizeof info) != sizeof info) return 0;
  constexpr DWORD kWritable =
      PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  if (info.State != MEM_COMMIT || (info.Protect & kWritable) == 0 ||
      (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) {
    return 0;
  }
  const auto end = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
  const std::uintptr_t run = end - reinterpret_cast<std::uintptr_t>(start);
  return run > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(run);
}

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
  }
}

bool Win32Host::readMemory(std::uint32_t address, void* to, std::uint32_t size) {
  const void* from = hostRange<const void>(address, size);
  if (from == nullptr || IsBadReadPtr(from, size)) return false;
  std::memmove(to, from, size);
  return true;
}

bool Win32Host::writeMemory(std::uint32_t address, const void* from, std::uint32_t size) {
  void* to = hostRange<void>(address, size);
  if (to == nullptr || IsBadWritePtr(to, size)) return false;
  std::memmove(to, from, size);
  return true;
}

void Win32Host::logLine(const char* line) { writeLogLine("a+", line); }

LRESULT CALLBACK serverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const UINT callMessage = moduleState().callMessage;
  // A Deaf module has no call message; 0 would otherwise answer WM_NULL.
  if (callMessage != 0 && message == callMessage) return onCallMessage(wParam);
  if (message == protocol::kDirectCallMessage) return onDirectCall(lParam);
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace tessel
