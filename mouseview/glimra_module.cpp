// glimra, the mouse view module: checks the host's version, registers with the host and hooks
// the messages of the host's window thread. The hook only decodes; mouse_view.cpp decides.
#include <windows.h>

#include <cstring>

#include "hostmodule/host_module.h"
#include "hostmodule/system_pages_win.h"
#include "mouseview/module_records.h"
#include "mouseview/mouse_view.h"

extern "C" {
extern hostmodule::Linkage Linkage;
extern hostmodule::ImportEntry ImportTable[];
}

namespace {

using hostmodule::HostAddress;

// The host's data and functions as the view control sees them, through the imported tables.
class ImportedViewHost final : public mouseview::ViewHost {
 public:
  void bind(HostAddress module2, HostAddress module3, HostAddress module10) {
    module2_ = module2;
    module3_ = module3;
    module10_ = module10;
  }
  HostAddress module2Interface() const override { return module2_; }
  // The host's records are reached through addresses the host wrote; each range is probed
  // first, so a stale one is skipped instead of faulting the host.
  bool readHost(HostAddress address, void* out, std::size_t size) const override {
    if (!probe_.readable(address, static_cast<std::uint32_t>(size))) return false;
    std::memcpy(out, address32::to<const void>(address), size);
    return true;
  }
  bool writeHost(HostAddress address, const void* data, std::size_t size) override {
    if (!probe_.writable(address, static_cast<std::uint32_t>(size))) return false;
    std::memcpy(address32::to<void>(address), data, size);
    return true;
  }
  std::uint16_t getStepScale() override { return hostmodule::HostModule3(module3_).getStepScale(); }
  void panView(HostAddress viewWindow, std::uint32_t degrees) override {
    hostmodule::HostModule10(module10_).panView(viewWindow, degrees);
  }
  void tiltView(HostAddress viewWindow, std::uint32_t degrees) override {
    hostmodule::HostModule10(module10_).tiltView(viewWindow, degrees);
  }
  std::uint16_t getViewScale() override {
    return hostmodule::HostModule10(module10_).getViewScale();
  }
  void setViewScale(std::uint16_t scale) override {
    hostmodule::HostModule10(module10_).setViewScale(scale);
  }

 private:
  HostAddress module2_ = 0;
  HostAddress module3_ = 0;
  HostAddress module10_ = 0;
  hostmodule::SystemPages pages_;
  mutable hostmodule::MemoryProbe probe_{pages_};
};

struct ModuleState {
  bool active = false;  // started in a host of a supported version
  HHOOK hookHandle = nullptr;
  HostAddress module1 = 0;
  mouseview::ViewModuleRecord record = {};
  ImportedViewHost host;
  mouseview::MouseView view{host};
};

ModuleState& state() {
  static ModuleState instance;
  return instance;
}

// The host program's file version must be major.minor; a readable version that differs leaves
// ERROR_INVALID_DLL as the thread's last error.
bool checkHostVersion(WORD major, WORD minor) {
  char path[MAX_PATH];
  if (GetModuleFileNameA(nullptr, path, MAX_PATH) == 0) return false;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) return false;
  void* buffer = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
  if (buffer == nullptr) return false;
  bool readable = false;
  bool matches = false;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT infoSize = 0;
  if (GetFileVersionInfoA(path, 0, size, buffer) &&
      VerQueryValueA(buffer, "\\", reinterpret_cast<void**>(&info), &infoSize) && info != nullptr &&
      infoSize >= sizeof(VS_FIXEDFILEINFO)) {
    readable = true;
    matches = HIWORD(info->dwFileVersionMS) == major && LOWORD(info->dwFileVersionMS) == minor;
  }
  HeapFree(GetProcessHeap(), 0, buffer);
  if (readable && !matches) SetLastError(ERROR_INVALID_DLL);
  return matches;
}

void HOST_CALL viewEventHandler(std::uint32_t event, void* data) {
  state().view.viewEventHandler(event, data == nullptr ? 0 : address32::from(data));
}

// Sees every message the host's thread takes from its queue, peeked or removed, and passes
// each on unchanged.
LRESULT CALLBACK messageHook(int code, WPARAM removal, LPARAM lParam) {
  ModuleState& s = state();
  const auto* message = reinterpret_cast<const MSG*>(lParam);
  if (code >= 0 && message != nullptr) {
    if (mouseview::wantsLeaveNotice(message->message)) {
      TRACKMOUSEEVENT leave = {sizeof leave, TME_LEAVE, message->hwnd, 0};
      TrackMouseEvent(&leave);
    }
    s.view.handleMessage(message->message, static_cast<std::uint32_t>(message->wParam),
                         static_cast<std::uint32_t>(message->lParam));
  }
  return CallNextHookEx(s.hookHandle, code, removal, lParam);
}

void mouseViewInit() {
  ModuleState& s = state();
  if (s.active) return;  // a second start would hook twice
  s.record = {};
  if (checkHostVersion(mouseview::kHostMajorVersion, 1)) {
    s.record.hostMinorVersion = 1;
  } else if (checkHostVersion(mouseview::kHostMajorVersion, 0)) {
    s.record.hostMinorVersion = 0;
  } else {
    SetLastError(ERROR_INVALID_FUNCTION);
    return;
  }
  s.record.hostMajorVersion = mouseview::kHostMajorVersion;

  // A host that filled no interface for us cannot be called: stay inactive.
  const HostAddress module1 = hostmodule::importedInterface(ImportTable, hostmodule::kHostModule1);
  const HostAddress module2 = hostmodule::importedInterface(ImportTable, hostmodule::kHostModule2);
  const HostAddress module3 = hostmodule::importedInterface(ImportTable, hostmodule::kHostModule3);
  const HostAddress module10 =
      hostmodule::importedInterface(ImportTable, hostmodule::kHostModule10);
  if (module1 == 0 || module2 == 0 || module3 == 0 || module10 == 0) return;
  s.module1 = module1;
  s.host.bind(module2, module3, module10);
  s.view.reset();

  const hostmodule::HostModule1 host(module1);
  host.registerModule(&Linkage, &s.record.registrationHandle);
  host.queryHostValues(&s.record.hostValues[0], &s.record.hostValues[1]);
  host.queryHostText(s.record.hostText);
  host.addEventHandler(mouseview::kViewEventClass, viewEventHandler);
  s.hookHandle = SetWindowsHookExA(WH_GETMESSAGE, messageHook, nullptr, GetCurrentThreadId());
  s.active = true;
}

// After an inactive start there is nothing to release, so nothing is called.
void mouseViewDeinit() {
  ModuleState& s = state();
  if (!s.active) return;
  if (s.hookHandle != nullptr) UnhookWindowsHookEx(s.hookHandle);
  s.hookHandle = nullptr;
  const hostmodule::HostModule1 host(s.module1);
  host.removeEventHandler(mouseview::kViewEventClass, viewEventHandler);
  host.releaseModule(&s.record.registrationHandle);
  s.view.reset();
  s.active = false;
}

}  // namespace

extern "C" {

hostmodule::Linkage Linkage =
    hostmodule::makeLinkage(mouseview::kModuleId, mouseViewInit, mouseViewDeinit);
hostmodule::ImportEntry ImportTable[] = {{hostmodule::kHostModule1, 0},
                                         {hostmodule::kHostModule2, 0},
                                         {hostmodule::kHostModule3, 0},
                                         {hostmodule::kHostModule10, 0},
                                         {0, 0}};

HRESULT WINAPI DllGetVersion(void* info) { return mouseview::dllGetVersion(info); }

// Copy assignment of the one-byte classes LLA and XYZ: exported under both classes' member
// names (glimra.def). On i686 a member takes its object in ECX and pops its argument.
void* __thiscall copyOneByte(void* target, const void* source) {
  if (target != nullptr && source != nullptr) {
    *static_cast<std::uint8_t*>(target) = *static_cast<const std::uint8_t*>(source);
  }
  return target;
}

}  // extern "C"
