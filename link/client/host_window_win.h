// Whether the host runs, as Skyvane, tesselctl and tesselnet all answer it: a top-level window
// with the host's title words exists.
#pragma once

#include <windows.h>

#include <string>

#include "link/client/link_session.h"

namespace linkclient {

// A window's title, at most `maxLength` characters of it; empty when it has none.
std::string windowTitle(HWND window, int maxLength);

// Walks the top-level windows in z-order from the first one (as seen from `anyTopLevel`, or
// from the top when it is null) and returns the first title with the host's words; empty when
// none has them.
std::string findHostMainWindowTitle(HWND anyTopLevel = nullptr);

bool hostMainWindowExists();

// For link clients that are not the host's view, such as a console tool or an observer: a
// session needs only the host's main window. Asking for a view in front would take the
// keyboard away from the user at every session.
class HostMainWindowGate final : public HostWindowGate {
 public:
  bool hostWindowFound() override { return hostMainWindowExists(); }
  bool activeViewFound() override { return true; }
};

}  // namespace linkclient
