/*
 * Searches the desktop for the host's main window and for a view window in front, and leaves the
 * titles in the caller's HostWindowTitles.
 */
#include "director/host_windows_win.h"

#include <string>

#include "link/client/host_window_win.h"

namespace director {

namespace {

BOOL CALLBACK visitChild(HWND child, LPARAM context) {
  auto& titles = *reinterpret_cast<HostWindowTitles*>(context);
  // Titles up to 256 characters are read whole, longer ones only up to 255.
  const std::string title =
      linkclient::windowTitle(child, GetWindowTextLengthA(child) > 256 ? 255 : 256);
  if (isViewTitle(title)) titles.activeViewTitle = title;
  // TRUE keeps the enumeration going; FALSE would end it at this child.
  return TRUE;
}

}  // namespace

void findHostWindow(HWND anyTopLevel, HostWindowTitles& titles) {
  titles.hostWindowTitle = linkclient::findHostMainWindowTitle(anyTopLevel);
}

void findActiveViewTitle(HostWindowTitles& titles) {
  // Cleared first, so that an earlier title does not outlive a search that finds nothing or has no
  // foreground window.
  titles.activeViewTitle.clear();
  const HWND foreground = GetForegroundWindow();
  if (foreground == nullptr) return;
  EnumChildWindows(foreground, visitChild, reinterpret_cast<LPARAM>(&titles));
}

}  // namespace director
