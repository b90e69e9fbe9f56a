// The merge of the ini's menus into a real menu bar, with the menu functions failing on purpose.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "menu/menu_bar_win.h"
#include "menu/tests/fake_platform.h"

namespace quillbar {
namespace {

// One menu three popups deep: Top holds Middle, which holds Inner, which holds an item.
const std::string kNestedIni =
    "[Main]\nMenu0=Top\n[Top]\nMenu0=>first;a.exe\nMenu1=Middle\n[Middle]\nMenu0=Inner\n"
    "Menu1=>second;b.exe\n[Inner]\nMenu0=>third;c.exe\n";

// The popups made through the seam, and which creation fails (0: none).
std::vector<HMENU> made;
int failingCreation = 0;

HMENU WINAPI CountingCreatePopup() {
  if (static_cast<int>(made.size()) + 1 == failingCreation) {
    failingCreation = 0;
    return nullptr;
  }
  HMENU menu = CreatePopupMenu();
  made.push_back(menu);
  return menu;
}

class MenuBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    made.clear();
    failingCreation = 0;
    platform_.files["C:\\FS9\\Modules\\Quillbar.ini"] = kNestedIni;
    global_ = std::make_unique<TGlobal>(platform_);
    ASSERT_EQ(global_->MenuCount(), 1u);
    bar_ = CreateMenu();
    AppendMenuA(bar_, MF_STRING, 1, "Host");
    calls_.CreatePopup = &CountingCreatePopup;
  }
  void TearDown() override { DestroyMenu(bar_); }

  FakePlatform platform_;
  std::unique_ptr<TGlobal> global_;
  HMENU bar_ = nullptr;
  TMenuCalls calls_;
};

TEST_F(MenuBarTest, NestedMenusJoinTheBarOnce) {
  MergeMenus(bar_, *global_, calls_);
  MergeMenus(bar_, *global_, calls_);
  ASSERT_EQ(GetMenuItemCount(bar_), 2);
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(GetSubMenu(bar_, 1), made[0]);
  EXPECT_EQ(GetSubMenu(made[0], 1), made[1]);
  EXPECT_EQ(GetSubMenu(made[1], 0), made[2]);
  EXPECT_EQ(GetMenuItemCount(made[2]), 1);
}

// Whichever popup cannot be made, the error is raised, the bar keeps only its own entry and
// every popup made on the way is gone: nothing leaks at each frame paint.
TEST_F(MenuBarTest, APopupThatCannotBeMadeDestroysWhatWasMadeForIt) {
  for (int failing : {1, 2, 3}) {
    made.clear();
    failingCreation = failing;
    EXPECT_THROW(MergeMenus(bar_, *global_, calls_), std::runtime_error) << failing;
    EXPECT_EQ(GetMenuItemCount(bar_), 1) << failing;
    EXPECT_EQ(made.size(), static_cast<std::size_t>(failing - 1));
    for (HMENU menu : made) EXPECT_FALSE(IsMenu(menu)) << "creation " << failing << " failed";
  }
  // The next paint, with the system willing again, builds the whole menu.
  MergeMenus(bar_, *global_, calls_);
  EXPECT_EQ(GetMenuItemCount(bar_), 2);
}

// A popup the bar refuses is destroyed as well.
BOOL WINAPI RefusingAppendToBar(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text) {
  if (!made.empty() && menu != made[0] && (flags & MF_POPUP) != 0 &&
      item == reinterpret_cast<UINT_PTR>(made[0]))
    return FALSE;
  return AppendMenuA(menu, flags, item, text);
}

TEST_F(MenuBarTest, APopupTheBarRefusesIsDestroyed) {
  calls_.Append = &RefusingAppendToBar;
  MergeMenus(bar_, *global_, calls_);
  EXPECT_EQ(GetMenuItemCount(bar_), 1);
  ASSERT_EQ(made.size(), 3u);
  for (HMENU menu : made) EXPECT_FALSE(IsMenu(menu));
}

}  // namespace
}  // namespace quillbar
