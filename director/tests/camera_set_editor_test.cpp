/*
 * Exercises the editing of camera sets at two levels. The FieldRules tests call the free functions
 * that filter keys, parse numbers and correct field texts. The EditorTest tests drive a
 * CameraSetEditor through its event methods and then inspect FakeControls for what the user would
 * see and MemoryStorage for the bytes written. Each editor test calls openSettings() first,
 * because that loads the file, fills the list and shows the remembered set. A restart is imitated
 * by a second editor with fresh controls over the same storage.
 */
#include "director/camera_set_editor.h"

#include <gtest/gtest.h>

#include <limits>

#include "director/tests/fake_editor.h"

namespace director {
namespace {

TEST(FieldRules, KeyFilters) {
  struct Case {
    int field;
    char key;
    KeyAction action;
  };
  const Case cases[] = {
      {1, '7', KeyAction::Accept},        {1, 'a', KeyAction::Discard},
      {1, '.', KeyAction::Discard},       {1, '+', KeyAction::Discard},
      {1, '-', KeyAction::Discard},       {1, kBackspace, KeyAction::Accept},
      {1, kEnter, KeyAction::NextField},  {13, ' ', KeyAction::Discard},
      {2, '-', KeyAction::Accept},        {2, 'x', KeyAction::Discard},
      {6, '-', KeyAction::Accept},        {7, '-', KeyAction::Accept},
      {10, '-', KeyAction::Accept},       {12, '-', KeyAction::Accept},
      {3, '-', KeyAction::Discard},       {8, '-', KeyAction::Discard},
      {12, kEnter, KeyAction::NextField},
  };
  for (const Case& c : cases) {
    // The unary plus prints the key as a number, so that a failure with backspace or Enter stays
    // readable.
    EXPECT_EQ(filterFieldKey(c.field, c.key), c.action) << "Text" << c.field << " key " << +c.key;
  }
  EXPECT_EQ(nextField(1), 2);
  EXPECT_EQ(nextField(12), 13);
  // Field 13 wraps round to field 1.
  EXPECT_EQ(nextField(13), 1);
}

// The rule looks at the whole text, not at one key: "-" passes filterFieldKey for a signed field
// wherever it is typed, and this check then finds "12-" or "--".
TEST(FieldRules, MinusSignOnlyFirst) {
  EXPECT_FALSE(breaksMinusRule("-"));
  EXPECT_FALSE(breaksMinusRule("-12"));
  EXPECT_FALSE(breaksMinusRule("12"));
  EXPECT_TRUE(breaksMinusRule("12-"));
  EXPECT_TRUE(breaksMinusRule("1-2"));
  EXPECT_TRUE(breaksMinusRule("--"));
}

TEST(FieldRules, LeadingNumber) {
  struct Case {
    const char* text;
    std::int32_t number;
  };
  // Text without a leading number counts as 0, and parsing stops at the first character that does
  // not fit, so "1-2" gives 1. Halves round to the even neighbour: 2.5 gives 2 but 3.5 gives 4.
  // Values beyond 32 bits stop at the limits instead of wrapping.
  const Case cases[] = {
      {"300", 300},
      {"", 0},
      {"-", 0},
      {"abc", 0},
      {"  42x", 42},
      {"-70", -70},
      {"2.5", 2},
      {"3.5", 4},
      {"-2.5", -2},
      {"0.6", 1},
      {"1-2", 1},
      {"99999999999", std::numeric_limits<std::int32_t>::max()},
      {"-99999999999", std::numeric_limits<std::int32_t>::min()},
  };
  for (const Case& c : cases) EXPECT_EQ(leadingNumber(c.text), c.number) << '"' << c.text << '"';
}

TEST(FieldRules, CorrectionsOnLeaving) {
  struct Case {
    int field;
    const char* text;
    const char* corrected;  // nullptr: unchanged
  };
  // Empty text reads as 0 and is replaced just where 0 is out of range: field 1 turns it into
  // "10", while field 3 leaves it empty. In the same way "-" in field 2 reads as 0, which is
  // allowed, so the text stays.
  const Case cases[] = {
      {1, "5", "10"},           {1, "20000", "10000"},  {1, "", "10"},
      {1, "300", nullptr},      {5, "", "10"},          {9, "", "10"},
      {9, "1001", "1000"},      {13, "500", "120"},     {8, "150", "100"},
      {3, "", nullptr},         {3, "10001", "10000"},  {2, "-", nullptr},
      {2, "-80", "-70"},        {2, "71", "70"},        {7, "-1001", "-1000"},
      {10, "-10001", "-10000"}, {12, "10001", "10000"}, {13, "120", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Text" << c.field << " \"" << c.text << '"');
    const auto corrected = correctedFieldText(c.field, c.text);
    if (c.corrected == nullptr) {
      EXPECT_FALSE(corrected);
    } else {
      // ASSERT ends the test here, because the next line would otherwise dereference an empty
      // optional.
      ASSERT_TRUE(corrected);
      EXPECT_EQ(*corrected, c.corrected);
    }
  }
}

TEST(FieldRules, TooltipsOfTheNumberFields) {
  EXPECT_STREQ(fieldRule(1).tooltip, "10 - 10.000 m");
  EXPECT_STREQ(fieldRule(2).tooltip, "0 - [-]70 grad");
  EXPECT_STREQ(fieldRule(7).tooltip, "0 - [-]1000 m");
  EXPECT_STREQ(fieldRule(8).tooltip, "0 - 100 %");
  EXPECT_STREQ(fieldRule(9).tooltip, "10 - 1000 m");
  // Field 10 has no tooltip in its rule; its text depends on the language and stands in LabelTexts
  // as text10Tooltip.
  EXPECT_EQ(fieldRule(10).tooltip, nullptr);
  EXPECT_STREQ(fieldRule(12).tooltip, "0 - [-]10.000 m");
  EXPECT_STREQ(fieldRule(13).tooltip, "0 - 120 s");
}

class EditorTest : public ::testing::Test {
 protected:
  // A key as the window applies it: the filter first, then the character at the end.
  void type(int field, const std::string& keys) {
    // Keys that are discarded or move to the next field do not reach the text. onFieldChanged()
    // runs after each accepted key and may rewrite the text, so the next key is added to the
    // corrected version.
    for (char key : keys) {
      if (editor.onFieldKey(field, key) != KeyAction::Accept) continue;
      controls.text[field] += key;
      editor.onFieldChanged(field);
    }
  }
  // Replaces the whole name and bypasses the key filter, as if the final text had arrived in one
  // change.
  void typeName(const std::string& name) {
    controls.text[kNameField] = name;
    editor.onFieldChanged(kNameField);
  }
  std::string record(int n) { return storage.bytes->substr((n - 1) * 91, 91); }

  MemoryStorage storage;
  FakeControls controls;
  // Declared after storage and controls, because the editor works on both and must be built after
  // them and destroyed before them.
  CameraSetEditor editor{controls, storage};
};

TEST_F(EditorTest, FirstStartCreatesTheDefaultsAndShowsSetOne) {
  editor.openSettings();
  EXPECT_EQ(*storage.bytes, defaultSettingsFile());
  // The \xFC escape ends before the r, which is not a hexadecimal digit.
  EXPECT_EQ(controls.list[0], "Kameraset f\xFCr Airbus");
  EXPECT_EQ(controls.list[9], "Kameraset 10");
  EXPECT_EQ(controls.selected, 0);
  EXPECT_EQ(editor.currentSet(), 1);
  const char* shown[] = {"300", "20", "10", "80", "400", "20", "10",
                         "5",   "50", "0",  "0",  "100", "5"};
  // The control texts are indexed by field number from 1, the expected values from 0.
  for (int i = 0; i < 13; ++i) EXPECT_EQ(controls.text[i + 1], shown[i]) << "Text" << i + 1;
  EXPECT_EQ(controls.text[kNameField], "Kameraset f\xFCr Airbus");
  EXPECT_TRUE(controls.checked[1]);
  EXPECT_TRUE(controls.checked[2]);
  EXPECT_FALSE(controls.checked[3]);
  EXPECT_TRUE(controls.checkEnabled[1]);
  EXPECT_FALSE(controls.saveEnabled);
  // Opening also puts the shown set into effect, without a save. The bank reaction of 5 percent
  // becomes the factor 0.05.
  EXPECT_EQ(editor.active().airportMaxDistance, 300);
  EXPECT_DOUBLE_EQ(editor.active().bankReactionFactor, 0.05);
}

TEST_F(EditorTest, StartsWithTheRememberedSet) {
  // Byte 910 opens record 11, behind ten records of 91 bytes, and holds the low byte of the
  // remembered set number.
  storage.bytes = defaultSettingsFile();
  (*storage.bytes)[910] = 4;
  (*storage.bytes)[3 * 91] = 0x2C;      // set 4: airportMaxDistance 300 -> 0x12C stays, low byte
  (*storage.bytes)[3 * 91 + 1] = 0x02;  // 0x22C = 556
  editor.openSettings();
  EXPECT_EQ(editor.currentSet(), 4);
  EXPECT_EQ(controls.selected, 3);
  EXPECT_EQ(controls.text[1], "556");
  EXPECT_EQ(controls.text[kNameField], "Kameraset 4");
  EXPECT_EQ(editor.active().airportMaxDistance, 556);
}

TEST_F(EditorTest, MinusSignIsKeptOnlyFirst) {
  editor.openSettings();
  controls.text[2] = "12";
  // The filter accepts the minus for field 2, giving "12-"; onFieldChanged() then takes it out
  // again.
  type(2, "-");
  EXPECT_EQ(controls.text[2], "12");
  controls.text[2] = "";
  type(2, "-5");
  EXPECT_EQ(controls.text[2], "-5");
  // Field 1 has no negative range, so all four keys are discarded and the default text stays.
  type(1, "-a.+");
  EXPECT_EQ(controls.text[1], "300");
  EXPECT_TRUE(controls.saveEnabled);
}

TEST_F(EditorTest, LeavingAFieldCorrectsItAndEnablesSave) {
  editor.openSettings();
  controls.text[1] = "5";
  editor.onFieldLeft(1);
  EXPECT_EQ(controls.text[1], "10");
  EXPECT_TRUE(controls.saveEnabled);
  // A lone minus reads as 0, which field 2 allows, so the text is left alone and the set is saved
  // with 0.
  controls.text[2] = "-";
  editor.onFieldLeft(2);
  EXPECT_EQ(controls.text[2], "-");
  editor.onSave();
  EXPECT_EQ(decodeRecord(storage.readRecord(1)).airportStartAngle, 0);
  EXPECT_FALSE(controls.saveEnabled);
}

TEST_F(EditorTest, ChangingSetsStoresTheEditedSetWithoutTheSelection) {
  editor.openSettings();
  // List entries count from 0 and sets from 1, so entry 1 is set 2 in record 2.
  editor.selectEntry(1);
  // type() appends, so the default "10" must go first or the field would end up as "1055".
  controls.text[3] = "";
  type(3, "55");
  EXPECT_TRUE(controls.saveEnabled);
  // Leaving set 2 writes its record, which is why Save is disabled again although onSave() was not
  // called.
  editor.selectEntry(4);
  EXPECT_FALSE(controls.saveEnabled);
  EXPECT_EQ(editor.currentSet(), 5);
  EXPECT_EQ(controls.text[kNameField], "Kameraset 5");
  EXPECT_EQ(decodeRecord(storage.readRecord(2)).airportCameraHeight, 55);
  EXPECT_EQ(selectedSetOf(storage.readRecord(11)), 1);  // only Save and the button write it
  editor.selectEntry(1);
  EXPECT_EQ(controls.text[3], "55");
  EXPECT_FALSE(controls.saveEnabled);
}

TEST_F(EditorTest, SaveWritesTheSetAndTheSelection) {
  editor.openSettings();
  editor.selectEntry(3);
  typeName("  Mein Airbus A320 mit einem sehr langen Namen");
  controls.checked[3] = true;
  editor.onCheckClicked(3);
  editor.onSave();
  const CameraSet set = decodeRecord(storage.readRecord(4));
  // The stored name keeps its leading spaces and is cut at 35 bytes: two spaces and 33 characters.
  EXPECT_EQ(std::string(set.setName.begin(), set.setName.end()),
            std::string("  Mein Airbus A320 mit einem sehr l"));
  // The default flags are 3, with checks 1 and 2 set; check 3 adds 4.
  EXPECT_EQ(set.viewFlags, 7u);
  const Record selection = storage.readRecord(11);
  EXPECT_EQ(selectedSetOf(selection), 4);
  // The rest of record 11 is the set written just before, with a blank name.
  const CameraSet selectionSet = decodeRecord(selection);
  EXPECT_EQ(selectionSet.viewFlags, 7u);
  EXPECT_EQ(selectionSet.setName, paddedName(""));
  // Eleven records of 91 bytes; saving must keep this length, or the next start would replace the
  // file with defaults.
  EXPECT_EQ(storage.bytes->size(), 1001u);
  // After the next start the list shows the name without its spaces.
  FakeControls next;
  CameraSetEditor restarted(next, storage);
  restarted.openSettings();
  EXPECT_EQ(next.list[3], "Mein Airbus A320 mit einem sehr l");
  EXPECT_EQ(restarted.currentSet(), 4);
}

TEST_F(EditorTest, EscapeRestoresTheListedName) {
  editor.openSettings();
  // Escape with the name as listed changes nothing, so there is nothing to save.
  editor.onNameEscape();
  EXPECT_EQ(controls.text[kNameField], "Kameraset f\xFCr Airbus");
  EXPECT_FALSE(controls.saveEnabled);
  typeName("Neu");
  // Typing has already enabled Save, so the flag is cleared to prove that Escape enables it by
  // itself.
  controls.saveEnabled = false;
  editor.onNameEscape();
  EXPECT_EQ(controls.text[kNameField], "Kameraset f\xFCr Airbus");
  EXPECT_TRUE(controls.saveEnabled);
  typeName("Neu");
  // Leaving the name field copies the name into the list, and from then on Escape goes back to
  // "Neu".
  editor.onFieldLeft(kNameField);
  EXPECT_EQ(controls.list[0], "Neu");
  editor.onNameEscape();
  EXPECT_EQ(controls.text[kNameField], "Neu");
}

TEST_F(EditorTest, Check3DisablesCheck1AndKeepsItsValue) {
  editor.openSettings();
  // The box is changed before the call, because onCheckClicked() receives just the box number and
  // not the new state.
  controls.checked[3] = true;
  editor.onCheckClicked(3);
  EXPECT_FALSE(controls.checkEnabled[1]);
  EXPECT_TRUE(controls.checked[1]);
  EXPECT_TRUE(controls.saveEnabled);
  controls.checked[3] = false;
  editor.onCheckClicked(3);
  EXPECT_TRUE(controls.checkEnabled[1]);
}

TEST_F(EditorTest, ALoadedMouseCameraSetDisablesCheck1) {
  // The flags of set 1 start at byte 87, after 13 numbers of 4 bytes and 35 name bytes.
  storage.bytes = defaultSettingsFile();
  (*storage.bytes)[87] = 7;
  editor.openSettings();
  EXPECT_TRUE(controls.checked[3]);
  EXPECT_FALSE(controls.checkEnabled[1]);
  // Loading a set is not an edit, so disabling check 1 here must not enable Save.
  EXPECT_FALSE(controls.saveEnabled);
}

TEST_F(EditorTest, NeverWrittenRecordsReadAsZeros) {
  // The file was deleted at start; Save wrote set 2 and the selection, so it is 1001 bytes
  // long again with records 1 and 3 to 10 never written.
  editor.openSettings();
  editor.selectEntry(1);
  storage.bytes.reset();
  editor.onSave();
  ASSERT_EQ(storage.bytes->size(), 1001u);
  FakeControls next;
  CameraSetEditor restarted(next, storage);
  restarted.openSettings();
  EXPECT_EQ(restarted.currentSet(), 2);
  // Trimming removes spaces but not zero bytes, so the unwritten name keeps its full 35 bytes.
  EXPECT_EQ(next.list[0], std::string(35, '\0'));
  EXPECT_EQ(next.list[1], "Kameraset f\xFCr Boeing");
  restarted.selectEntry(0);
  // Loaded values are shown as stored: 0 is below the minimum of 10 for field 1, yet it is not
  // corrected until the field is left.
  EXPECT_EQ(next.text[1], "0");
  EXPECT_FALSE(next.checked[1]);
}

}  // namespace
}  // namespace director
