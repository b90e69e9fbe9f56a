/*
 * Searches the top-level windows for the host's title; the host counts as running when one is
 * found.
 */
#include "link/client/host_window_win.h"

#include "link/client/host_window.h"

namespace linkclient {

std::string windowTitle(HWND window, int maxLength) {
  const int length = GetWindowTextLengthA(window);
  if (length <= 0) return {};
  // The extra character is room for the terminating null that GetWindowTextA writes. The reported
  // length can exceed the real one, so the string is then cut to what was read.
  std::string title(static_cast<std::size_t>(length < maxLength ? length : maxLength) + 1, '\0');
  const int read = GetWindowTextA(window, title.data(), static_cast<int>(title.size()));
  title.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
  return title;
}

std::string findHostMainWindowTitle(HWND anyTopLevel) {
  HWND window =
      anyTopLevel != nullptr ? GetWindow(anyTopLevel, GW_HWNDFIRST) : GetTopWindow(nullptr);
  for (; window != nullptr; window = GetWindow(window, GW_HWNDNEXT)) {
    std::string title = windowTitle(window, 1 << 20);
    if (isHostMainTitle(title)) return title;
  }
  return {};
}

bool hostMainWindowExists() { return !findHostMainWindowTitle().empty(); }

}  // namespace linkclient
