// The two searches for the host's windows on the desktop.
#pragma once

#include <windows.h>

#include "director/host_windows.h"
#include "link/client/link_session.h"

namespace director {

// Walks the top-level windows in z-order from the first one (as seen from `anyTopLevel`) and
// takes the first title with the host's three words; empty when none has them.
void findHostWindow(HWND anyTopLevel, HostWindowTitles& titles);
// Enumerates every child of the foreground window; the last view title found wins.
void findActiveViewTitle(HostWindowTitles& titles);

// For link clients that are not the host's view, such as a console tool or an observer: a
// session needs only the host's main window. Asking for a view in front would take the
// keyboard away from the user at every session.
class HostMainWindowGate final : public linkclient::HostWindowGate {
 public:
  bool hostWindowFound() override {
    findHostWindow(nullptr, titles_);
    return found();
  }
  bool activeViewFound() override { return true; }
  bool found() const { return !titles_.hostWindowTitle.empty(); }

 private:
  HostWindowTitles titles_;
};

}  // namespace director
