#include "director/host_windows_win.h"

#include <string>

namespace director {

namespace {

std::string titleOf(HWND window, int maxLength) {
  const int length = GetWindowTextLengthA(window);
  if (length <= 0) return {};
  std::string title(static_cast<std::size_t>(length < maxLength ? length : maxLength) + 1, '\0');
  const int read = GetWindowTextA(window, title.data(), static_cast<int>(title.size()));
  title.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
  return title;
}

BOOL CALLBACK visitChild(HWND child, LPARAM context) {
  auto& titles = *reinterpret_cast<HostWindowTitles*>(context);
  // Titles up to 256 characters are read whole, longer ones only up to 255.
  const std::string title = titleOf(child, GetWindowTextLengthA(child) > 256 ? 255 : 256);
  if (isViewTitle(title)) titles.activeViewTitle = title;
  return TRUE;
}

}  // namespace

void findHostWindow(HWND anyTopLevel, HostWindowTitles& titles) {
  titles.hostWindowTitle.clear();
  const HWND start = anyTopLevel != nullptr ? anyTopLevel : GetDesktopWindow();
  HWND window = anyTopLevel != nullptr ? GetWindow(start, GW_HWNDFIRST) : GetTopWindow(nullptr);
  for (; window != nullptr; window = GetWindow(window, GW_HWNDNEXT)) {
    std::string title = titleOf(window, 1 << 20);
    if (isHostMainTitle(title)) {
      titles.hostWindowTitle = std::move(title);
      return;
    }
  }
}

void findActiveViewTitle(HostWindowTitles& titles) {
  titles.activeViewTitle.clear();
  const HWND foreground = GetForegroundWindow();
  if (foreground == nullptr) return;
  EnumChildWindows(foreground, visitChild, reinterpret_cast<LPARAM>(&titles));
}

}  // namespace director
