// The main window built inside the test process: what cannot be read from another process
// under Wine (fonts, tooltips) and the editor switch.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

#include "director/control_ids.h"
#include "director/main_window_win.h"

namespace director {
namespace {

// create() needs a receiver for the window's events; these tests look only at the controls, so
// each event is dropped.
class NoEvents final : public MainWindowEvents {
 public:
  void onFlightSimulatorClicked() override {}
  void onNumpadClicked() override {}
  void onMainWindowClosing() override {}
};

class MainWindowTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, because window classes belong to the process and registering a
  // name twice fails. ICC_BAR_CLASSES brings in the tooltip class, which has to exist before a
  // window is created.
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    MainWindow::registerClasses(GetModuleHandleA(nullptr));
  }
  // The tooltip test has already closed its window by now, so close() must bear a second call.
  void TearDown() override { window.close(); }

  // Asks the tooltip control for the text of one number field. The field's window handle serves as
  // the tool's id, together with the form as its owner. If no tool matches, the result is an empty
  // string.
  std::string tooltip(HWND tooltips, int field) {
    char text[256] = {};
    TOOLINFOA tool = {};
    // The structure's size without its last member. Common controls older than version 6 reject
    // the full size, and the message would then find no tool.
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.hwnd = window.form();
    tool.uId = reinterpret_cast<UINT_PTR>(window.control(kTextId + field));
    tool.lpszText = text;
    SendMessageA(tooltips, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool));
    return text;
  }
  static BOOL CALLBACK findTooltips(HWND candidate, LPARAM context) {
    char name[64] = {};
    GetClassNameA(candidate, name, sizeof name);
    // Window class names ignore case, so the comparison does too. Returning FALSE ends the
    // enumeration at the first match.
    if (lstrcmpiA(name, TOOLTIPS_CLASSA) == 0) {
      *reinterpret_cast<HWND*>(context) = candidate;
      return FALSE;
    }
    return TRUE;
  }
  // A tooltip control is a top-level popup and not a child of the form, so it is looked for among
  // this thread's windows. Gives null if there is none.
  HWND tooltips() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findTooltips, reinterpret_cast<LPARAM>(&found));
    return found;
  }

  // Declared before window, so it is destroyed after it and the reference given to create() stays
  // valid for the window's whole life.
  NoEvents events;
  MainWindow window;
};

TEST_F(MainWindowTest, ButtonsUseBoldMsSansSerif) {
  ASSERT_TRUE(window.create(GetModuleHandleA(nullptr), LabelLanguage::English, events));
  for (int id : {kSaveId, kSimButtonId}) {
    auto font = reinterpret_cast<HFONT>(SendMessageA(window.control(id), WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTA description = {};
    GetObjectA(font, sizeof description, &description);
    EXPECT_STREQ(description.lfFaceName, "MS Sans Serif");
    // A negative height means the height of the characters without the leading: 9.75 x 96 / 72 =
    // 13.
    EXPECT_EQ(description.lfHeight, -13);  // 9.75 point at 96 dpi
    EXPECT_EQ(description.lfWeight, FW_BOLD);
  }
}

TEST_F(MainWindowTest, EveryNumberFieldHasItsTooltip) {
  for (LabelLanguage language : {LabelLanguage::English, LabelLanguage::German}) {
    ASSERT_TRUE(window.create(GetModuleHandleA(nullptr), language, events));
    HWND tips = tooltips();
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(SendMessageA(tips, TTM_GETTOOLCOUNT, 0, 0), 13);
    // Entry 9 is null because Text10 is the one field whose text depends on the language; it is
    // checked after the loop.
    const char* expected[] = {"10 - 10.000 m", "0 - [-]70 grad", "0 - 10.000 m",  "0 - 10.000 m",
                              "10 - 10.000 m", "0 - [-]70 grad", "0 - [-]1000 m", "0 - 100 %",
                              "10 - 1000 m",   nullptr,          "0 - 10.000 m",  "0 - [-]10.000 m",
                              "0 - 120 s"};
    for (int field = 1; field <= 13; ++field) {
      if (expected[field - 1] != nullptr) {
        EXPECT_EQ(tooltip(tips, field), expected[field - 1]) << "Text" << field;
      }
    }
    EXPECT_EQ(tooltip(tips, 10),
              language == LabelLanguage::German
                  ? "0 - [-]10.000 m (negatives Vorzeichen = links in Flugrichtung)"
                  : "0 - [-]10.000 m (negative sign =  left in the fly direction)");
    // Closed before the next language's window is created, as tooltips() takes the first tooltip
    // control it meets and could return the old one.
    window.close();
  }
}

TEST_F(MainWindowTest, EditorSwitchLeavesButtonsAndKeypadBoxAlone) {
  ASSERT_TRUE(window.create(GetModuleHandleA(nullptr), LabelLanguage::English, events));
  // Set before the switch so that enabling the editor again has an exception to respect: Check1
  // must not come back with the other controls.
  window.setChecked(3, true);
  window.setEditorEnabled(false);
  for (int id : {kCheckId + 1, kCheckId + 2, kCheckId + 3, kTextId + 1, kTextId + 14, kListId}) {
    EXPECT_FALSE(IsWindowEnabled(window.control(id))) << id;
  }
  EXPECT_TRUE(IsWindowEnabled(window.control(kSimButtonId)));
  EXPECT_TRUE(IsWindowEnabled(window.control(kNumpadId)));
  window.setEditorEnabled(true);
  EXPECT_TRUE(IsWindowEnabled(window.control(kTextId + 7)));
  EXPECT_TRUE(IsWindowEnabled(window.control(kListId)));
  // Check1 stays off while Check3 fixes the camera.
  EXPECT_FALSE(IsWindowEnabled(window.control(kCheckId + 1)));
}

TEST_F(MainWindowTest, ASetLoadedWhileTheEditorIsDisabledLeavesCheck1Disabled) {
  ASSERT_TRUE(window.create(GetModuleHandleA(nullptr), LabelLanguage::English, events));
  window.setEditorEnabled(false);
  // As loading a set does after the "Flight Simulator" button in the keypad mode.
  window.setCheckEnabled(1, true);
  // The request made while the editor is off is remembered and not applied: Check1 stays disabled
  // now and becomes enabled when the editor returns.
  EXPECT_FALSE(IsWindowEnabled(window.control(kCheckId + 1)));
  window.setEditorEnabled(true);
  EXPECT_TRUE(IsWindowEnabled(window.control(kCheckId + 1)));
  // With the editor on, the same call takes effect at once.
  window.setCheckEnabled(1, false);
  EXPECT_FALSE(IsWindowEnabled(window.control(kCheckId + 1)));
}

}  // namespace
}  // namespace director
