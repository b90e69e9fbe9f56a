#include "menu/menu_bar_win.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillbar {
namespace {

// At most the first 127 characters of an entry's text count. A longer caption is compared by
// its first 127 too: otherwise it would never be found and would be added at every paint.
bool HasMenuCaption(HMENU bar, const std::string& caption) {
  constexpr std::size_t kCompared = 127;
  const std::string_view wanted = std::string_view(caption).substr(0, kCompared);
  const int count = GetMenuItemCount(bar);
  for (int position = 0; position < count; ++position) {
    const auto item = static_cast<UINT>(position);
    const int length = GetMenuStringA(bar, item, nullptr, 0, MF_BYPOSITION);
    std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    const int read =
        GetMenuStringA(bar, item, text.data(), static_cast<int>(text.size()), MF_BYPOSITION);
    text.resize(static_cast<std::size_t>(std::clamp(read, 0, length)));
    if (std::string_view(text).substr(0, kCompared) == wanted) return true;
  }
  return false;
}

// A popup under construction: destroyed, with what it holds, unless its parent took it. The
// bar is rebuilt at every frame paint, so a popup lost on a failure would be lost every time.
class TPendingPopup {
 public:
  explicit TPendingPopup(const TMenuCalls& calls) : calls_(calls), menu_(calls.CreatePopup()) {}
  ~TPendingPopup() {
    if (menu_ != nullptr) calls_.Destroy(menu_);
  }
  TPendingPopup(const TPendingPopup&) = delete;
  TPendingPopup& operator=(const TPendingPopup&) = delete;
  HMENU get() const { return menu_; }
  void handOver() { menu_ = nullptr; }

 private:
  const TMenuCalls& calls_;
  HMENU menu_;
};

void BuildMenu(HMENU parent, const TMenuDefs& children, const std::string& caption, std::int32_t id,
               const TMenuCalls& calls) {
  if (children.Count() == 0) {
    calls.Append(parent, MF_STRING, static_cast<UINT_PTR>(id), caption.c_str());
    return;
  }
  TPendingPopup menu(calls);
  if (menu.get() == nullptr) throw std::runtime_error("CreatePopupMenu failed");
  for (std::size_t i = 0; i < children.Count(); ++i) {
    const TMenuDef& child = children.Item(i);
    if (child.IsSeparator()) {
      calls.Append(menu.get(), MF_SEPARATOR, 0, nullptr);
    } else {
      BuildMenu(menu.get(), child.Children(), child.Caption(), child.ID(), calls);
    }
  }
  if (calls.Append(parent, MF_POPUP, reinterpret_cast<UINT_PTR>(menu.get()), caption.c_str())) {
    menu.handOver();
  }
}

}  // namespace

// Menus already in the bar stay as they are, so each is added once; a bar the host rebuilt
// gets them back at the next frame paint.
void MergeMenus(HMENU bar, const TGlobal& global, const TMenuCalls& calls) {
  for (std::size_t i = 0; i < global.MenuCount(); ++i) {
    const TMenuDefs& menu = global.Menu(i);
    if (menu.Count() == 0) continue;
    const TMenuDef& def = menu.Item(0);
    if (!HasMenuCaption(bar, def.Caption())) {
      BuildMenu(bar, def.Children(), def.Caption(), def.ID(), calls);
    }
  }
}

}  // namespace quillbar
