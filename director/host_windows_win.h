// The two searches for the host's windows on the desktop.
#pragma once

#include <windows.h>

#include "director/host_windows.h"

namespace director {

// Walks the top-level windows in z-order from the first one (as seen from `anyTopLevel`) and
// takes the first title with the host's three words; empty when none has them.
void findHostWindow(HWND anyTopLevel, HostWindowTitles& titles);
// Enumerates every child of the foreground window; the last view title found wins.
void findActiveViewTitle(HostWindowTitles& titles);

}  // namespace director
