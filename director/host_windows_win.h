// The two searches for the host's windows on the desktop.
#pragma once

#include <windows.h>

#include "director/host_windows.h"

namespace director {

// The host's main window as every link client finds it (link/client/host_window_win.h), seen
// from `anyTopLevel`.
void findHostWindow(HWND anyTopLevel, HostWindowTitles& titles);
// Enumerates every child of the foreground window; the last view title found wins.
void findActiveViewTitle(HostWindowTitles& titles);

}  // namespace director
