// Window classes and control identifiers of Skyvane's windows, shared with the tests that drive
// the program from outside.
#pragma once

namespace director {

constexpr char kMainWindowClass[] = "Skyvane.Form1";
constexpr char kBackdropClass[] = "Skyvane.Schwarz";
// Outer width 927; the client area is 648 high so that the lowest frame (down to y = 633) shows
// whole below the caption bar.
constexpr int kMainWindowWidth = 927;
constexpr int kClientHeight = 648;

// Text1 to Text14 are kTextId + 1 to kTextId + 14; Label n of Text n is kLabelId + n.
constexpr int kTextId = 100;
constexpr int kLabelId = 200;
constexpr int kCheckId = 300;  // Check1 to Check3: 301 to 303
constexpr int kNumpadId = 304;
constexpr int kListId = 401;
constexpr int kSaveId = 501;  // Command2
constexpr int kSimButtonId = 502;
constexpr int kFrameId = 600;    // Frame1 to Frame3: 601 to 603
constexpr int kPictureId = 700;  // Picture1 to Picture4: 701 to 704
constexpr int kInfoId = 705;     // the information block at the upper right

}  // namespace director
