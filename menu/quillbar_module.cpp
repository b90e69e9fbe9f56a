// Quillbar inside the host: start at load, the host window's replacement procedure, the menu
// bar merge and the dispatch of chosen items. Every decision about menus lies in TGlobal.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "hostmodule/host_module.h"
#include "menu/menu_global.h"
#include "menu/menu_platform_win.h"

extern "C" {
// The init and deinit routines are filed at load.
hostmodule::Linkage Linkage = hostmodule::makeLinkage(0, nullptr, nullptr);
hostmodule::ImportEntry ImportTable[] = {{0, 0}};
}

namespace {

using quillbar::TGlobal;
using quillbar::TMenuDef;
using quillbar::TMenuDefs;

constexpr char kHostWindowClass[] = "FS98MAIN";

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

// At most the first 127 characters of an entry's text count. A longer caption is compared by
// its first 127 too: otherwise it would never be found and would be added at every paint.
bool HasMenuCaption(HMENU bar, const std::string& caption) {
  constexpr std::size_t kCompared = 127;
  const std::string_view wanted = std::string_view(caption).substr(0, kCompared);
  const int count = GetMenuItemCount(bar);
  for (int position = 0; position < count; ++position) {
    const auto item = static_cast<UINT>(position);
    const int length = GetMenuStringA(bar, item, nullptr, 0, MF_BYPOSITION);
    std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    const int read =
        GetMenuStringA(bar, item, text.data(), static_cast<int>(text.size()), MF_BYPOSITION);
    text.resize(static_cast<std::size_t>(std::clamp(read, 0, length)));
    if (std::string_view(text).substr(0, kCompared) == wanted) return true;
  }
  return false;
}

void BuildMenu(HMENU parent, const TMenuDefs& children, const std::string& caption,
               std::int32_t id) {
  if (children.Count() == 0) {
    AppendMenuA(parent, MF_STRING, static_cast<UINT_PTR>(id), caption.c_str());
    return;
  }
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) throw std::runtime_error("CreatePopupMenu failed");
  for (std::size_t i = 0; i < children.Count(); ++i) {
    const TMenuDef& child = children.Item(i);
    if (child.IsSeparator()) {
      AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    } else if (child.Children().Count() > 0) {
      BuildMenu(menu, child.Children(), child.Caption(), child.ID());
    } else {
      AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(child.ID()), child.Caption().c_str());
    }
  }
  if (!AppendMenuA(parent, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), caption.c_str())) {
    DestroyMenu(menu);
  }
}

// Menus already in the bar stay as they are, so each is added once; a bar the host rebuilt
// gets them back at the next frame paint.
void MergeMenus(HMENU bar, const TGlobal& global) {
  for (std::size_t i = 0; i < global.MenuCount(); ++i) {
    const TMenuDefs& menu = global.Menu(i);
    if (menu.Count() == 0) continue;
    const TMenuDef& def = menu.Item(0);
    if (!HasMenuCaption(bar, def.Caption()))
      BuildMenu(bar, def.Children(), def.Caption(), def.ID());
  }
}

LRESULT CALLBACK MenuWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  QuillbarState& st = state();
  try {
    TGlobal* global = st.global.get();
    if (message == WM_NCPAINT && global != nullptr && global->MenuCount() > 0) {
      if (HMENU bar = GetMenu(window)) MergeMenus(bar, *global);
    } else if (message == WM_COMMAND && global != nullptr && global->MenuCount() > 0) {
      if (global->HandleCommand(LOWORD(wParam))) return 0;
    }
    return CallWindowProcA(st.OldWindowProc, window, message, wParam, lParam);
  } catch (const std::exception& e) {
    if (st.global) st.global->ShowError(std::string("ERROR: ") + e.what());
    return 0;
  }
}

// The host's main window: the first top-level window of the class in this process.
HWND FindHostWindow() {
  const DWORD process = GetCurrentProcessId();
  for (HWND window = FindWindowExA(nullptr, nullptr, kHostWindowClass, nullptr); window;
       window = FindWindowExA(nullptr, window, kHostWindowClass, nullptr)) {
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
