// How the director recognises the host's view windows by their titles; the main window it
// recognises as every link client does (link/client/host_window.h). Plain, case-sensitive
// comparisons; the words may stand anywhere in a title, in any order.
#pragma once

#include <string>
#include <string_view>

namespace director {

// A host view window: " - " and "00".
bool isViewTitle(std::string_view title);

// The titles the last searches found (empty when none); the Win32 searches in
// host_windows_win.cpp set them.
struct HostWindowTitles {
  std::string hostWindowTitle;
  std::string activeViewTitle;
};

}  // namespace director
