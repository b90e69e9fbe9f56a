// Quillbar inside the host: start at load, the host window's replacement procedure, the menu
// bar merge and the dispatch of chosen items. Every decision about menus lies in TGlobal.
#include <windows.h>

#include <exception>
#include <memory>
#include <string>

#include "hostmodule/host_module.h"
#include "menu/menu_bar_win.h"
#include "menu/menu_global.h"
#include "menu/menu_platform_win.h"

extern "C" {
// The init and deinit routines are filed at load.
hostmodule::Linkage Linkage = hostmodule::makeLinkage(0, nullptr, nullptr);
hostmodule::ImportEntry ImportTable[] = {{0, 0}};
}

namespace {

using quillbar::TGlobal;

struct QuillbarState {
  std::unique_ptr<quillbar::TWinPlatform> platform;
  std::unique_ptr<TGlobal> global;
  HWND HostWindow = nullptr;
  WNDPROC OldWindowProc = nullptr;
};

QuillbarState& state() {
  static QuillbarState instance;
  return instance;
}

void ModuleInit() {
  if (state().global) state().global->Log("Module-Init");
}

void ModuleDeinit() {
  if (state().global) state().global->Log("Module-Deinit");
}

// True when the message was ours and must not reach the host. An error in our part is
// reported and the message goes on to the host all the same: a frame paint that skipped the
// host's procedure would leave its frame undrawn.
bool HandledByMenus(HWND window, UINT message, WPARAM wParam) {
  TGlobal* global = state().global.get();
  if (global == nullptr || global->MenuCount() == 0) return false;
  try {
    if (message == WM_NCPAINT) {
      if (HMENU bar = GetMenu(window)) quillbar::MergeMenus(bar, *global);
    } else if (message == WM_COMMAND) {
      return global->HandleCommand(LOWORD(wParam));
    }
  } catch (const std::exception& e) {
    global->ReportMessageError(e.what());
  } catch (...) {
    global->ReportMessageError("unknown error");
  }
  return false;
}

LRESULT CALLBACK MenuWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (HandledByMenus(window, message, wParam)) return 0;
  return CallWindowProcA(state().OldWindowProc, window, message, wParam, lParam);
}

// The host's main window: the first top-level window of the class in this process.
HWND FindHostWindow() {
  const DWORD process = GetCurrentProcessId();
  for (HWND window = FindWindowExA(nullptr, nullptr, hostmodule::kHostMainWindowClass, nullptr);
       window; window = FindWindowExA(nullptr, window, hostmodule::kHostMainWindowClass, nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == process) return window;
  }
  return nullptr;
}

void AttachToHost(TGlobal& global) {
  QuillbarState& st = state();
  try {
    global.Log("Attach-Begin");
    HWND window = FindHostWindow();
    if (window == nullptr) {
      global.ShowError("ERROR: FS window not found!");
    } else {
      // Known before the replacement, so no message can reach us without somewhere to go.
      st.OldWindowProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
      const LONG_PTR previous =
          SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MenuWindowProc));
      if (previous == 0) {
        global.ShowError("ERROR: Assign FS window procedure failed!");
      } else {
        st.OldWindowProc = reinterpret_cast<WNDPROC>(previous);
        st.HostWindow = window;
      }
    }
    global.Log("Attach-End");
  } catch (const std::exception& e) {
    global.Log(e.what());
  } catch (...) {
    global.Log("unknown error");
  }
}

void ModuleStart(HINSTANCE instance) {
  QuillbarState& st = state();
  st.platform = std::make_unique<quillbar::TWinPlatform>(instance);
  st.global = std::make_unique<TGlobal>(*st.platform);
  TGlobal& global = *st.global;
  global.Log("Main-Begin");
  Linkage.init = address32::fromFunction(&ModuleInit);
  Linkage.deinit = address32::fromFunction(&ModuleDeinit);
  global.Log("HostApp=" + st.platform->HostProgramPath());
  global.Log("FS9Path=" + global.FS9Path());
  global.Log("DllPath=" + global.DllPath());
  global.Log("IniPath=" + global.IniPath());
  global.Log("DefPath=" + global.DefPath());
  global.Log("Main-End");
  AttachToHost(global);
}

// The host window outlives the module: it gets its own procedure back while ours is on top,
// so it never calls into an unloaded module.
void ModuleDetach() {
  QuillbarState& st = state();
  if (st.global) st.global->Log("Detach");
  if (st.HostWindow != nullptr && IsWindow(st.HostWindow) &&
      GetWindowLongPtrA(st.HostWindow, GWLP_WNDPROC) ==
          reinterpret_cast<LONG_PTR>(&MenuWindowProc)) {
    SetWindowLongPtrA(st.HostWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(st.OldWindowProc));
  }
  st.HostWindow = nullptr;
  st.global.reset();
  st.platform.reset();
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  try {
    if (reason == DLL_PROCESS_ATTACH) {
      ModuleStart(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
      ModuleDetach();
    }
  } catch (...) {
    // Nothing may escape into the host's loader; without its state the module stays idle.
  }
  return TRUE;
}
