// Tessel's module records, its start and stop, and its log file.
#include <cstdio>

#include "hostmodule/host_module.h"
#include "link/protocol/request_block.h"
#include "link/server/tessel_win.h"

namespace tessel {

namespace {

constexpr char kLogPath[] = "modules\\Tessel.out";
constexpr UINT kClassStyle = CS_HREDRAW | CS_VREDRAW;

// The log opened for the start-up lines; every line is skipped when it could not be opened.
class StartLog {
 public:
  StartLog() : file_(std::fopen(kLogPath, "w")) {}
  ~StartLog() {
    if (file_ != nullptr) std::fclose(file_);
  }
  StartLog(const StartLog&) = delete;
  StartLog& operator=(const StartLog&) = delete;
  void line(const char* text) {
    if (file_ != nullptr) std::fputs(text, file_);
  }

 private:
  FILE* file_;
};

unsigned libraryHandle(const char* name) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(GetModuleHandleA(name)));
}

void logHostLibraries(StartLog& log) {
  const unsigned global = libraryHandle("GLOBAL.DLL");
  const unsigned sim1 = libraryHandle("SIM1.dll");
  const unsigned panels = libraryHandle("PANELS.DLL");
  const unsigned weather = libraryHandle("WEATHER.DLL");
  const unsigned traffic = libraryHandle("Traffic.DLL");
  const struct {
    const char* format;
    unsigned handle;
  } lines[] = {
      {"Global found at 0x%08x\n", global},   {"Panels found at 0x%08x\n", panels},
      {"Sim1 found at 0x%08x\n", sim1},       {"Weather found at 0x%08x\n", weather},
      {"Traffic found at 0x%08x\n", traffic},
  };
  for (const auto& l : lines) {
    char text[64];
    std::snprintf(text, sizeof text, l.format, l.handle);
    log.line(text);
  }
}

void moduleInit() {
  ModuleState& state = moduleState();
  StartLog log;
  log.line("Tessel init OK!\n");

  WNDCLASSA windowClass = {};
  windowClass.style = kClassStyle;
  windowClass.lpfnWndProc = serverWindowProc;
  windowClass.hInstance = state.instanceHandle;
  windowClass.lpszClassName = protocol::kServerWindowClass;
  if (RegisterClassA(&windowClass) == 0) return;
  state.classRegistered = true;

  // WS_POPUP and nothing else: the window is never shown.
  state.serverWindow =
      CreateWindowExA(0, protocol::kServerWindowClass, protocol::kServerWindowTitle, WS_POPUP, 0, 0,
                      10, 10, nullptr, nullptr, state.instanceHandle, nullptr);
  if (state.serverWindow == nullptr) return;
  log.line("Create wnd OK!\n");

  state.callMessage = RegisterWindowMessageA(protocol::kCallMessageName);
  if (state.callMessage == 0) return;
  log.line("Register call message OK!\n");
  logHostLibraries(log);
}

void moduleDeinit() {
  ModuleState& state = moduleState();
  FILE* log = std::fopen(kLogPath, "a+");
  state.map.releaseTextCopy();
  if (state.serverWindow != nullptr) DestroyWindow(state.serverWindow);
  state.serverWindow = nullptr;
  state.callMessage = 0;
  // The class's window procedure lives in this module: a class left registered after the host
  // unloads us would point into freed code, and a second load could not register it again.
  if (state.classRegistered) UnregisterClassA(protocol::kServerWindowClass, state.instanceHandle);
  state.classRegistered = false;
  if (log != nullptr) {
    std::fputs("Tessel deinit OK!\n", log);
    std::fclose(log);
  }
}

}  // namespace

ModuleState& moduleState() {
  static ModuleState state;
  return state;
}

void writeLogLine(const char* mode, const char* line) {
  FILE* log = std::fopen(kLogPath, mode);
  if (log == nullptr) return;
  std::fputs(line, log);
  std::fclose(log);
}

}  // namespace tessel

extern "C" {
hostmodule::Linkage Linkage =
    hostmodule::makeLinkage(0x01800000, tessel::moduleInit, tessel::moduleDeinit);
hostmodule::ImportEntry ImportTable[] = {{hostmodule::kHostModule15, 0}, {0, 0}};

BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
  tessel::moduleState().instanceHandle = instance;
  return TRUE;
}
}
