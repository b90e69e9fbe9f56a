// How the director recognises the host's windows by their titles. Plain, case-sensitive
// comparisons; the words may stand anywhere in a title, in any order.
#pragma once

#include <string>
#include <string_view>

namespace director {

// The host's main window: "Microsoft", "Flight" and "Simulator".
bool isHostMainTitle(std::string_view title);
// A host view window: " - " and "00".
bool isViewTitle(std::string_view title);

// The titles the last searches found (empty when none); the Win32 searches in
// host_windows_win.cpp set them.
struct HostWindowTitles {
  std::string hostWindowTitle;
  std::string activeViewTitle;
};

}  // namespace director
