// Skyvane.exe driven from outside under Wine, as a user sees it: its windows, captions, controls,
// keys and its settings file.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "director/camera_set_file.h"
#include "director/control_ids.h"
#include "driver/program_driver_win.h"
#include "simhost/child_process_win.h"

namespace skyvane_test {
namespace {

using namespace director;
using namespace program_driver;

constexpr DWORD kExitTimeoutMs = 30000;

// Text1 to Text13 are the number fields and Text14 the set's name; their identifiers follow
// kTextId without gaps.
int text(int n) { return kTextId + n; }

// A missing or unreadable file gives a marker text, so a failed comparison prints what happened.
// The marker is far shorter than a settings file, so numberAt() throws on it instead of reading
// nonsense.
std::string settingsOf(const ProgramFolder& folder) {
  std::string bytes;
  return folder.read(kSettingsFileName, bytes) ? bytes : "<no file>";
}

// Reads a little-endian 32-bit number. Records count from 1 and fields from 0: with 91-byte
// records, numberAt(file, 1, 2) reads bytes 8 to 11, which is Text3 of set 1, and numberAt(file,
// 11, 0) reads bytes 910 to 913, the selected set behind the ten sets.
std::int32_t numberAt(const std::string& file, int record, int field) {
  const std::size_t at = static_cast<std::size_t>(record - 1) * kRecordSize + 4 * field;
  std::uint32_t value = 0;
  // Goes from the highest byte down, so the bytes 4D 00 00 00 give 77. The cast to an unsigned
  // byte stops a char of 0x80 or more from being sign-extended over the bytes already shifted in,
  // and at() throws when the file ends too early.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(file.at(at + i));
  return static_cast<std::int32_t>(value);
}

TEST(SkyvaneWindow, StartsInTheHostFolderReadyToFly) {
  ProgramFolder folder("host-folder");
  folder.addHostProgram();
  Skyvane app(folder);
  ASSERT_TRUE(app.started()) << app.problem();

  EXPECT_EQ(app.caption(), "Skyvane 1.6 b - Menu ");
  EXPECT_TRUE(app.enabled(kSimButtonId));
  EXPECT_EQ(app.focus(), app.control(kSimButtonId));
  EXPECT_FALSE(app.enabled(kSaveId));
  // The test writes no settings file of its own; the program must have put the defaults on the
  // disk by the time it is ready.
  EXPECT_EQ(settingsOf(folder), defaultSettingsFile());

  // The defaults of set 1 in field order, Text1 first, hence the index n - 1 below.
  const char* shown[] = {"300", "20", "10", "80", "400", "20", "10",
                         "5",   "50", "0",  "0",  "100", "5"};
  for (int n = 1; n <= 13; ++n) EXPECT_EQ(app.text(text(n)), shown[n - 1]) << "Text" << n;
  EXPECT_EQ(app.text(text(14)), "Kameraset f\xFCr Airbus");
  EXPECT_EQ(app.listEntry(0), "Kameraset f\xFCr Airbus");
  EXPECT_EQ(app.listEntry(2), "Kameraset f\xFCr Cesna");
  EXPECT_EQ(app.listEntry(9), "Kameraset 10");
  // The list counts from 0 while the file stores the selected set from 1.
  EXPECT_EQ(app.listSelection(), 0);
  EXPECT_TRUE(app.checked(kCheckId + 1));
  EXPECT_TRUE(app.checked(kCheckId + 2));
  EXPECT_FALSE(app.checked(kCheckId + 3));
  EXPECT_EQ(app.text(kSaveId), "Save");
  EXPECT_EQ(app.text(kSimButtonId), "Flight Simulator");

  // The backdrop covers the screen behind the main window.
  HWND backdrop = app.backdrop();
  ASSERT_NE(backdrop, nullptr);
  EXPECT_TRUE(IsWindowVisible(backdrop));
  RECT screen;
  GetWindowRect(backdrop, &screen);
  EXPECT_EQ(screen.right - screen.left, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(screen.bottom - screen.top, GetSystemMetrics(SM_CYSCREEN));

  ASSERT_TRUE(app.closeAndWait(kExitTimeoutMs)) << "Skyvane did not end after its window closed";
}

TEST(SkyvaneWindow, LayoutAndFonts) {
  ProgramFolder folder("layout");
  folder.addHostProgram();
  Skyvane app(folder);
  ASSERT_TRUE(app.started()) << app.problem();
  RECT outer, client;
  GetWindowRect(app.form(), &outer);
  GetClientRect(app.form(), &client);
  // Width is checked on the outer window but height on the client area, so the height does not
  // depend on how tall the caption bar is. A client rectangle starts at 0, 0, which makes its
  // bottom the height.
  EXPECT_EQ(outer.right - outer.left, kMainWindowWidth);
  EXPECT_EQ(client.bottom, kClientHeight);
  const LONG style = GetWindowLongA(app.form(), GWL_STYLE);
  // Without a maximise box and a sizing border the user cannot change the size, which the fixed
  // pixel places below rely on.
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);

  // Right and bottom are exclusive, as in every Windows RECT: Text1 from 344 to 385 is 41 pixels
  // wide.
  struct Place {
    int id;
    RECT rect;  // left, top, right, bottom in client pixels
  };
  const Place places[] = {
      {kPictureId + 1, {16, 16, 305, 209}},  {kPictureId + 2, {16, 224, 305, 417}},
      {kPictureId + 3, {16, 432, 305, 633}}, {kFrameId + 1, {320, 16, 665, 217}},
      {kFrameId + 3, {320, 232, 665, 409}},  {kFrameId + 2, {320, 432, 665, 631}},
      {text(1), {344, 40, 385, 59}},         {text(4), {344, 136, 385, 155}},
      {text(5), {344, 248, 385, 267}},       {text(9), {344, 464, 385, 483}},
      {text(13), {344, 592, 385, 611}},      {kListId, {688, 328, 905, 462}},
      {text(14), {688, 480, 905, 499}},      {kSaveId, {728, 528, 881, 561}},
      {kSimButtonId, {728, 584, 881, 617}},  {kCheckId + 1, {360, 168, 657, 185}},
      {kCheckId + 3, {360, 186, 657, 203}},  {kCheckId + 2, {360, 376, 657, 393}},
  };
  for (const Place& place : places) {
    RECT r;
    GetWindowRect(app.control(place.id), &r);
    // GetWindowRect() answers in screen coordinates. The RECT is passed as its two corner points
    // and shifted to the form's client area, so the result does not depend on where the window
    // stands on the screen.
    MapWindowPoints(nullptr, app.form(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, place.rect.left) << "control " << place.id;
    EXPECT_EQ(r.top, place.rect.top) << "control " << place.id;
    EXPECT_EQ(r.right, place.rect.right) << "control " << place.id;
    EXPECT_EQ(r.bottom, place.rect.bottom) << "control " << place.id;
  }
}

// Leaving out addHostProgram() is the whole setup: the program finds no fs9.exe beside it, says so
// in its caption, and neither offers the simulator button nor creates a settings file until
// something is saved.
TEST(SkyvaneWindow, OutsideTheHostFolderTheButtonIsOffAndTheFileGone) {
  ProgramFolder folder("no-host");
  Skyvane app(folder);
  ASSERT_TRUE(app.started()) << app.problem();
  EXPECT_EQ(app.caption(),
            "Skyvane 1.6 b - Error (skyvane.exe run not in the FS-directory or fs9.exe not "
            "found) ");
  EXPECT_FALSE(app.enabled(kSimButtonId));
  EXPECT_FALSE(folder.exists(kSettingsFileName));
  // Escape in the name field keeps the focus there while the button is disabled.
  app.click(text(14));
  app.type(text(14), "\x1B");
  EXPECT_EQ(app.focus(), app.control(text(14)));
  // The editor still works, and saving creates the file again with what it wrote.
  app.click(text(3));
  // Selecting everything first makes the typed 77 replace the 10 instead of being inserted into
  // it.
  app.selectAll(text(3));
  app.type(text(3), "77");
  EXPECT_TRUE(app.enabled(kSaveId));
  app.click(kSaveId);
  EXPECT_FALSE(app.enabled(kSaveId));
  const std::string file = settingsOf(folder);
  // Ten sets and the closing record of 91 bytes each: 11 * 91 = 1001.
  ASSERT_EQ(file.size(), 1001u);
  EXPECT_EQ(numberAt(file, 1, 2), 77);
  // Saving wrote only set 1 and the selection; the bytes of set 2 between them read as zero rather
  // than as its defaults.
  EXPECT_EQ(numberAt(file, 2, 0), 0);  // never written
  EXPECT_EQ(numberAt(file, 11, 0), 1);
}

TEST(SkyvaneWindow, ASecondCopyEndsSilently) {
  ProgramFolder folder("second");
  folder.addHostProgram();
  Skyvane app(folder);
  ASSERT_TRUE(app.started()) << app.problem();
  // The first copy is still running here, since app lives to the end of the test; that is what the
  // second copy must notice.
  EXPECT_EQ(runToEnd(folder, kExitTimeoutMs), 0) << "the second copy did not end by itself";
  EXPECT_TRUE(IsWindow(app.form()));
  // "#32770" is the system's window class for dialogs, message boxes included. The first copy must
  // not have put one up because of the second.
  EXPECT_EQ(findWindowOf(app.processId(), "#32770"), nullptr);
}

// The parameter is the length in bytes of the settings file found at start.
class SkyvaneWrongLength : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SkyvaneWrongLength, FileIsReplacedByTheDefaults) {
  const std::size_t length = GetParam();
  ProgramFolder folder("length-" + std::to_string(length));
  folder.addHostProgram();
  // The filler would show up if the file were accepted: Text1 would then read 286331153
  // (0x11111111) instead of 300.
  folder.write(kSettingsFileName, std::string(length, '\x11'));
  Skyvane app(folder);
  ASSERT_TRUE(app.started()) << app.problem();
  EXPECT_EQ(settingsOf(folder), defaultSettingsFile());
  EXPECT_EQ(app.text(text(1)), "300");
}

// One byte less and one more than the valid 1001. The name generator may return only letters,
// digits and underscores, so the length gets a plain word behind it.
INSTANTIATE_TEST_SUITE_P(Lengths, SkyvaneWrongLength, ::testing::Values(1000u, 1002u),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return std::to_string(param.param) + "Bytes";
                         });

TEST(SkyvaneWindow, AFileOf1001BytesIsTakenAsItIs) {
  ProgramFolder folder("any-content");
  folder.addHostProgram();
  std::string file = defaultSettingsFile();
  // Set 5 fills bytes 364 to 454, since four records of 91 bytes lie before it.
  file.replace(4 * 91, 91, std::string(91, '\x01'));  // set 5: odd numbers, a name of 0x01
  // Byte 910 is the low byte of the stored selection, which counts from 1, so 5 must select list
  // entry 4.
  file[910] = 5;                                      // selected
  folder.write(kSettingsFileName, file);
  Skyvane app(folder);
  ASSERT_TRUE(app.started()) << app.problem();
  EXPECT_EQ(app.listSelection(), 4);
  // A loaded number is shown unchanged even outside the range that typing allows; the same field
  // cuts a typed 20000 to 10000.
  EXPECT_EQ(app.text(text(1)), "16843009");  // 0x01010101
  // viewFlags 0x01010101: bit 0 only.
  EXPECT_TRUE(app.checked(kCheckId + 1));
  // The boxes 1, 2 and 3 stand for the bits 0, 1 and 2. The lowest byte 0x01 sets bit 0 alone, and
  // the higher bytes must not tick anything.
  EXPECT_FALSE(app.checked(kCheckId + 2));
  EXPECT_FALSE(app.checked(kCheckId + 3));
  EXPECT_EQ(settingsOf(folder).size(), 1001u);
}

TEST(SkyvaneWindow, FieldKeysFiltersAndCorrections) {
  ProgramFolder folder("editor-keys");
  folder.addHostProgram();
  Skyvane app(folder);
  ASSERT_TRUE(app.started()) << app.problem();

  app.click(text(1));
  // Text1 takes none of these characters, and refused keys must not count as an edit, so Save
  // stays off.
  app.type(text(1), "a.+-");
  EXPECT_EQ(app.text(text(1)), "300");
  EXPECT_FALSE(app.enabled(kSaveId));

  // One entry per field and input. All run in the same window, one after the other, so each
  // replaces whatever the entry before it left.
  struct Case {
    int field;
    const char* typed;  // replaces the whole text; "\b" empties it
    const char* left;   // the text after Enter moved on
  };
  // Text1 is held between 10 and 10000, and emptying it gives the lower limit. Text3 may stay
  // empty, and Text2 may keep a lone minus sign although that is no number.
  const Case cases[] = {
      {1, "5", "10"},    {1, "20000", "10000"}, {1, "\b", "10"},   {13, "500", "120"},
      {8, "150", "100"}, {3, "\b", ""},         {2, "-80", "-70"}, {2, "-", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Text" << c.field << " typed " << c.typed);
    app.click(text(c.field));
    app.selectAll(text(c.field));
    app.type(text(c.field), c.typed);
    // Enter is typed separately because the correction belongs to leaving the field: 5 on the way
    // to 50 must not turn into 10 while the user is still typing.
    app.type(text(c.field), "\r");
    EXPECT_EQ(app.text(text(c.field)), c.left);
    // The remainder wraps the order round: Text8 leads to 8 % 13 + 1 = 9, and Text13 to 13 % 13 +
    // 1 = 1. The name field Text14 is not part of the ring.
    EXPECT_EQ(app.focus(), app.control(text(c.field % 13 + 1))) << "Enter moves to the next field";
  }
  EXPECT_TRUE(app.enabled(kSaveId));

  // In Text2 holding 12 a minus sign after the 2 is refused; at the start it is taken.
  app.click(text(2));
  app.selectAll(text(2));
  app.type(text(2), "12");
  // Position 2 is behind both digits of "12", position 0 before them.
  app.setCaret(text(2), 2);
  app.type(text(2), "-");
  EXPECT_EQ(app.text(text(2)), "12");
  app.setCaret(text(2), 0);
  app.type(text(2), "-");
  EXPECT_EQ(app.text(text(2)), "-12");
}

TEST(SkyvaneWindow, KeyPressesPassTheDialogKeysToTheFields) {
  // Key-down messages go through the program's message loop, which walks the controls with Tab
  // as a dialog does; Enter and Escape must still reach the fields.
  ProgramFolder folder("key-down");
  folder.addHostProgram();
  Skyvane app(folder);
  ASSERT_TRUE(app.started()) << app.problem();
  app.click(text(5));
  // Posted, not sent: a sent message would go straight to the field's window procedure and pass by
  // the message loop that this test is about. The effect therefore comes later and has to be
  // waited for.
  PostMessageA(app.control(text(5)), WM_KEYDOWN, VK_RETURN, 0x001C0001);
  EXPECT_TRUE(waitFor([&] { return app.focus() == app.control(text(6)); }, 30000))
      << "Enter in Text5 did not move the focus to Text6";
  app.click(text(14));
  // Makes the text differ from the listed name, so that Escape has something to take back.
  app.type(text(14), "X");
  PostMessageA(app.control(text(14)), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  EXPECT_TRUE(waitFor([&] { return app.text(text(14)) == "Kameraset f\xFCr Airbus"; }, 30000))
      << "Escape in Text14 did not bring the listed name back";
  EXPECT_TRUE(waitFor([&] { return app.focus() == app.control(kSimButtonId); }, 30000));
}

TEST(SkyvaneWindow, EscapeInTheNameGoesBackToTheListedName) {
  ProgramFolder folder("escape");
  folder.addHostProgram();
  Skyvane app(folder);
  ASSERT_TRUE(app.started()) << app.problem();
  app.click(text(14));
  app.selectAll(text(14));
  app.type(text(14), "Mein Jet");
  EXPECT_EQ(app.text(text(14)), "Mein Jet");
  // The focus has not left the field yet, so the list still holds the old name and Escape restores
  // that one.
  app.type(text(14), "\x1B");
  EXPECT_EQ(app.text(text(14)), "Kameraset f\xFCr Airbus");
  EXPECT_EQ(app.focus(), app.control(kSimButtonId));

  // After leaving the field once, the list holds the new name and Escape keeps it.
  app.click(text(14));
  app.selectAll(text(14));
  app.type(text(14), "Mein Jet");
  // Clicking another field takes the focus from the name, and this is the moment the list accepts
  // the new text.
  app.click(text(1));
  EXPECT_EQ(app.listEntry(0), "Mein Jet");
  app.click(text(14));
  app.type(text(14), "\x1B");
  EXPECT_EQ(app.text(text(14)), "Mein Jet");
}

TEST(SkyvaneWindow, ChangingTheSetWritesTheEditedOne) {
  ProgramFolder folder("set-change");
  folder.addHostProgram();
  {
    Skyvane app(folder);
    ASSERT_TRUE(app.started()) << app.problem();
    // Entry 1 is set 2, record 2 of the file.
    app.clickListEntry(1);
    ASSERT_EQ(app.listSelection(), 1);
    EXPECT_EQ(app.text(text(14)), "Kameraset f\xFCr Boeing");
    app.click(text(3));
    app.selectAll(text(3));
    app.type(text(3), "55");
    app.click(kCheckId + 3);
    // The third box locks the first but leaves its tick, so the earlier choice is there again when
    // the lock goes.
    EXPECT_FALSE(app.enabled(kCheckId + 1));
    EXPECT_TRUE(app.checked(kCheckId + 1));
    app.clickListEntry(4);
    ASSERT_EQ(app.listSelection(), 4);
    // Save is off although it was never clicked: changing the set has already written set 2, and
    // the newly shown set 5 has no edits.
    EXPECT_FALSE(app.enabled(kSaveId));
    EXPECT_EQ(app.text(text(3)), "10");
    EXPECT_TRUE(app.enabled(kCheckId + 1));
    const std::string file = settingsOf(folder);
    EXPECT_EQ(numberAt(file, 2, 2), 55);
    // 7 = 1 + 2 + 4: all three ticks are stored, the locked first box included.
    EXPECT_EQ(static_cast<std::uint8_t>(file.at(91 + kFlagsOffset)), 7);  // set 2's viewFlags
    EXPECT_EQ(numberAt(file, 11, 0), 1) << "only Save and the button remember the selection";
    app.clickListEntry(1);
    // The set comes back with the stored value, and filling the fields from it does not count as
    // an edit.
    EXPECT_EQ(app.text(text(3)), "55");
    EXPECT_FALSE(app.enabled(kSaveId));
    ASSERT_TRUE(app.closeAndWait(kExitTimeoutMs));
  }
  Skyvane again(folder);
  ASSERT_TRUE(again.started()) << again.problem();
  // The first run wrote set 2 without saving the selection, so a new start opens with set 1 again.
  EXPECT_EQ(again.listSelection(), 0);
}

struct LessonCase {
  // Serves as part of the folder name and as the name of the gtest case, so it must be unique and
  // made of letters, digits or underscores.
  const char* name;
  const char* lesson;  // nullptr: no lesson file
  bool german;
};

// Shown as ctest and gtest list the cases.
void PrintTo(const LessonCase& c, std::ostream* out) {
  *out << c.name << (c.german ? " (German)" : " (English)");
}

class SkyvaneLabels : public ::testing::TestWithParam<LessonCase> {};

TEST_P(SkyvaneLabels, FollowTheLessonFile) {
  const LessonCase& c = GetParam();
  ProgramFolder folder(std::string("language-") + c.name);
  folder.addHostProgram();
  if (c.lesson != nullptr) folder.addLessonFile(c.lesson);
  Skyvane app(folder);
  ASSERT_TRUE(app.started()) << app.problem();
  if (c.german) {
    // The literal is split after \xFC because a hex escape takes every hex digit that follows: the
    // b and e of "ber" would otherwise become part of the character. In "f\xFCr" the r ends the
    // escape by itself.
    EXPECT_EQ(app.text(kLabelId + 3),
              "H\xF6he der Kamera \xFC"
              "ber der Erde [m]");
    EXPECT_EQ(app.text(kFrameId + 1), "Ansicht Flughafen");
    EXPECT_EQ(app.text(kFrameId + 3), "Ansicht Flug");
    EXPECT_EQ(app.text(kCheckId + 3), "  Kamera fest, mausgesteuert (alle Ansichten) ");
    EXPECT_EQ(app.text(kLabelId + 13), "Fixierung der Kamera nach dem Aufsetzen [s]");
  } else {
    EXPECT_EQ(app.text(kLabelId + 3), "height of the camera over ground  [m]");
    EXPECT_EQ(app.text(kFrameId + 2), "Approach view");
    EXPECT_EQ(app.text(kCheckId + 1), "  Camera pan 180 degrees to the airplane");
    EXPECT_EQ(app.text(kLabelId + 12), "longitudinal offset to the touchdown point [m]");
  }
  // Button captions and set names are the same in both languages.
  EXPECT_EQ(app.text(kSimButtonId), "Flight Simulator");
  EXPECT_EQ(app.listEntry(1), "Kameraset f\xFCr Boeing");
}

// The two German lessons have no word in common, so each must be recognised by itself. One has its
// verb in mixed case, the other ends its line with a bare carriage return.
INSTANTIATE_TEST_SUITE_P(
    Lessons, SkyvaneLabels,
    ::testing::Values(LessonCase{"none", nullptr, false},
                      LessonCase{"english", "Lesson 1\r\nPull back gently.\r\n", false},
                      LessonCase{"ziehen", "Lektion 1\r\nJetzt leicht ZiEhEn.\r\n", true},
                      LessonCase{"fliegende", "Die fliegende Kiste\r", true}),
    [](const ::testing::TestParamInfo<LessonCase>& param) {
      return std::string(param.param.name);
    });

// The simulator button saves as Save does: it writes the edited set and also the selection, which
// a mere change of the set leaves alone.
TEST(SkyvaneWindow, FlightSimulatorStoresAndRemembersTheSet) {
  ProgramFolder folder("flight-simulator");
  folder.addHostProgram();
  Skyvane app(folder);
  ASSERT_TRUE(app.started()) << app.problem();
  app.clickListEntry(2);
  ASSERT_EQ(app.listSelection(), 2);
  app.click(text(13));
  app.selectAll(text(13));
  app.type(text(13), "9");
  app.click(kSimButtonId);
  EXPECT_FALSE(app.enabled(kSaveId));
  const std::string file = settingsOf(folder);
  // Text13 is field 12 of record 3, at bytes 2 * 91 + 48 = 230 to 233.
  EXPECT_EQ(numberAt(file, 3, 12), 9);
  // List entry 2 is stored as 3, because the file counts sets from 1.
  EXPECT_EQ(numberAt(file, 11, 0), 3);
  EXPECT_EQ(app.text(text(13)), "9");
}

TEST(SkyvaneWindow, ShiftTabSwitchesTheKeypadModeAndTheEditor) {
  ProgramFolder folder("shift-tab");
  folder.addHostProgram();
  Skyvane app(folder);
  ASSERT_TRUE(app.started()) << app.problem();
  // Skyvane holds Shift+Tab for its whole run.
  EXPECT_FALSE(RegisterHotKey(nullptr, 7, MOD_SHIFT, VK_TAB)) << "Shift+Tab was free";
  // The hot key's message as the system delivers it: WM_HOTKEY with identifier 0.
  PostMessageA(app.form(), WM_HOTKEY, 0, MAKELPARAM(MOD_SHIFT, VK_TAB));
  EXPECT_TRUE(waitFor([&] { return app.checked(kNumpadId); }, 30000))
      << "Shift+Tab did not check the keypad box";
  EXPECT_FALSE(app.enabled(text(1)));
  EXPECT_FALSE(app.enabled(text(14)));
  EXPECT_FALSE(app.enabled(kListId));
  EXPECT_FALSE(app.enabled(kCheckId + 2));
  // The keypad mode locks the editor, but the simulator must still be reachable.
  EXPECT_TRUE(app.enabled(kSimButtonId));
  PostMessageA(app.form(), WM_HOTKEY, 0, MAKELPARAM(MOD_SHIFT, VK_TAB));
  EXPECT_TRUE(waitFor([&] { return !app.checked(kNumpadId); }, 30000))
      << "Shift+Tab did not uncheck the keypad box";
  EXPECT_TRUE(app.enabled(text(1)));
  EXPECT_TRUE(app.enabled(kListId));
  ASSERT_TRUE(app.closeAndWait(kExitTimeoutMs));
  EXPECT_TRUE(RegisterHotKey(nullptr, 7, MOD_SHIFT, VK_TAB)) << "Shift+Tab outlived the program";
  // Gives the combination back; this test process would otherwise hold it, and a Skyvane started
  // by a later test could not register it.
  UnregisterHotKey(nullptr, 7);
}

TEST(SkyvaneWindow, MinimisingHidesTheBackdrop) {
  ProgramFolder folder("minimise");
  folder.addHostProgram();
  Skyvane app(folder);
  ASSERT_TRUE(app.started()) << app.problem();
  HWND backdrop = app.backdrop();
  ASSERT_NE(backdrop, nullptr);
  // The same command the window's own minimise button issues. It is posted, so the backdrop is
  // polled rather than checked at once.
  PostMessageA(app.form(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(waitFor([&] { return !IsWindowVisible(backdrop); }, 30000))
      << "the backdrop stayed visible after minimising";
  PostMessageA(app.form(), WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_TRUE(waitFor([&] { return IsWindowVisible(backdrop) != FALSE; }, 30000))
      << "the backdrop did not come back after restoring";
}

TEST(SkyvaneWindow, ClosingReleasesTheKeypadAtoms) {
  // Nine references of the atom are held while the program runs; none remain after its end.
  ProgramFolder folder("atoms");
  folder.addHostProgram();
  Skyvane app(folder);
  ASSERT_TRUE(app.started()) << app.problem();
  // Looking an atom up does not raise its reference count, so this check cannot keep the atom
  // alive itself.
  ATOM atom = GlobalFindAtomA("-16385");
  EXPECT_NE(atom, 0);
  ASSERT_TRUE(app.closeAndWait(kExitTimeoutMs));
  // Global atoms outlive the process that added them and vanish only when the last reference is
  // deleted. A single reference left behind by the program would still be found here.
  EXPECT_EQ(GlobalFindAtomA("-16385"), 0);
}

TEST(SkyvaneWindow, AFileThatCannotBeOpenedIsReportedInGerman) {
  ProgramFolder folder("unreadable");
  folder.addHostProgram();
  // A folder of the settings file's name: it exists but cannot be opened as a file.
  CreateDirectoryA(folder.file(kSettingsFileName).c_str(), nullptr);
  // Started as a plain child process, because what is awaited here is a message box and not the
  // main window.
  simhost::ChildProcess process;
  ASSERT_EQ(process.start("\"" + folder.file("Skyvane.exe") + "\"",
                          simhost::ChildOptions::inFolder(folder.path())),
            "");
  std::string message;
  const bool shown = takeMessageBox(process.id(), 60000, message);
  EXPECT_TRUE(shown) << "no message box appeared";
  // Searching backwards from position 0 can match only at the very start, so this is a "begins
  // with" test. The error code behind the prefix is left open.
  EXPECT_EQ(message.rfind("CreateFileA() fehlgeschlagen\rFehlercode: ", 0), 0u)
      << "message: \"" << message << '"';
  EXPECT_TRUE(process.waitForEnd(kExitTimeoutMs)) << "the program did not end after the message";
}

}  // namespace
}  // namespace skyvane_test
