// The merge of the ini's menus into the host's menu bar.
#pragma once

#include <windows.h>

#include "menu/menu_global.h"

namespace quillbar {

// The menu functions the merge calls: the system's own, or a test's that fail on purpose.
struct TMenuCalls {
  HMENU(WINAPI* CreatePopup)() = &CreatePopupMenu;
  BOOL(WINAPI* Append)(HMENU, UINT, UINT_PTR, LPCSTR) = &AppendMenuA;
  BOOL(WINAPI* Destroy)(HMENU) = &DestroyMenu;
};

// Adds each menu whose caption the bar lacks. A popup that cannot be made raises an error,
// and whatever was made for that menu is destroyed first.
void MergeMenus(HMENU bar, const TGlobal& global, const TMenuCalls& calls = {});

}  // namespace quillbar
