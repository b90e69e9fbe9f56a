/*
 * Keeps the editor's fields, name and check boxes in step with one set of the settings file.
 * Opening fills the form from the selected set and the list from every set; after that, each
 * change of selection writes the form back to the set being left before the next one is loaded.
 * Typed text passes a key filter, then a minus sign check after the change, and a range correction
 * when the field loses the focus. All operations share one record buffer and the current set
 * number, so the order of reads and writes matters.
 */
#include "director/camera_set_editor.h"

#include <cmath>
#include <limits>

namespace director {

namespace {

// Row i belongs to field i + 1 and to kSetNumbers[i], so the three orders must stay the same. A
// missing lower bound means that no correction upwards takes place.
const FieldRule kRules[kNumberFieldCount] = {
    {false, 10, 10000, "10 - 10.000 m"},           // Text1 airportMaxDistance
    {true, -70, 70, "0 - [-]70 grad"},             // Text2 airportStartAngle
    {false, std::nullopt, 10000, "0 - 10.000 m"},  // Text3 airportCameraHeight
    {false, std::nullopt, 10000, "0 - 10.000 m"},  // Text4 flyByStartHeight
    {false, 10, 10000, "10 - 10.000 m"},           // Text5 flyByMaxDistance
    {true, -70, 70, "0 - [-]70 grad"},             // Text6 flyByStartAngle
    {true, -1000, 1000, "0 - [-]1000 m"},          // Text7 flyByCameraHeight
    {false, std::nullopt, 100, "0 - 100 %"},       // Text8 flyByBankReaction
    {false, 10, 1000, "10 - 1000 m"},              // Text9 approachStartHeight
    {true, -10000, 10000, nullptr},                // Text10 approachRunwayDistance
    {false, std::nullopt, 10000, "0 - 10.000 m"},  // Text11 approachCameraHeight
    {true, -10000, 10000, "0 - [-]10.000 m"},      // Text12 approachTouchdownOffset
    {false, std::nullopt, 120, "0 - 120 s"},       // Text13 touchdownHoldTime
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isNumberField(int field) { return field >= 1 && field <= kNumberFieldCount; }

}  // namespace

// " -2.5" gives -2, "3.5" gives 4, and "-" or an empty text gives 0. Anything after the number is
// ignored.
std::int32_t leadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  // Collected as a double, so a long row of digits grows past the 32-bit range instead of wrapping
  // round, and the limits below catch it.
  double value = 0;
  while (i < text.size() && isDigit(text[i])) value = value * 10 + (text[i++] - '0');
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && isDigit(text[i]); ++i, scale /= 10)
      value += (text[i] - '0') * scale;
  }
  if (negative) value = -value;
  // nearbyint rounds halves to the even neighbour in the default rounding mode.
  const double rounded = std::nearbyint(value);
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  // The limits are tested before the cast because converting a double outside the 32-bit range is
  // undefined.
  if (rounded <= kMin) return std::numeric_limits<std::int32_t>::min();
  if (rounded >= kMax) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(rounded);
}

// The field must be 1 to 13; nothing here checks it, so callers with other fields ask
// isNumberField first.
const FieldRule& fieldRule(int field) { return kRules[field - 1]; }

KeyAction filterFieldKey(int field, char character) {
  if (character == kEnter) return KeyAction::NextField;
  if (isDigit(character) || character == kBackspace) return KeyAction::Accept;
  // Only the field's right to a minus sign is checked here. Its place in the text is checked in
  // onFieldChanged, once the character has been applied.
  if (character == '-' && fieldRule(field).acceptsMinus) return KeyAction::Accept;
  return KeyAction::Discard;
}

// 1 gives 2, and 13 gives 13 % 13 + 1 = 1.
int nextField(int field) { return field % kNumberFieldCount + 1; }

// The search starts at the second character: "-5" passes, "5-" and "--" do not.
bool breaksMinusRule(std::string_view text) {
  return text.size() >= 2 && text.find('-', 1) != std::string_view::npos;
}

// In Text1, "5" becomes "10" and "20000" becomes "10000". An empty text counts as 0, so it becomes
// "10" in Text1 but stays empty in Text3, which has no lower bound. A text within the range is
// kept exactly as typed.
std::optional<std::string> correctedFieldText(int field, std::string_view text) {
  const FieldRule& rule = fieldRule(field);
  std::optional<std::string> corrected;
  if (rule.lower && leadingNumber(text) < *rule.lower) corrected = std::to_string(*rule.lower);
  if (leadingNumber(corrected ? std::string_view(*corrected) : text) > rule.upper) {
    corrected = std::to_string(rule.upper);
  }
  return corrected;
}

// While quiet_ is set, onFieldChanged ignores a change that the control reports during the call.
// Save is therefore enabled here, and only when the caller asks for it.
void CameraSetEditor::setText(int field, const std::string& text, bool countsAsEdit) {
  quiet_ = true;
  controls_.setFieldText(field, text);
  quiet_ = false;
  if (countsAsEdit) controls_.setSaveEnabled(true);
}

// The set is loaded before the list is filled because the closing selectEntry starts by storing
// the form. Without the loaded numbers and the name set just before it, that store would overwrite
// the selected set with whatever the controls held.
void CameraSetEditor::openSettings() {
  ensureSettingsFile(storage_);
  buffer_ = storage_.readRecord(kSelectionRecord);
  currentSet_ = selectedSetOf(buffer_);
  loadCameraSet();
  for (int n = 1; n <= kSetCount; ++n) {
    buffer_ = storage_.readRecord(n);
    controls_.setListEntry(n - 1, trimmedName(decodeRecord(buffer_).setName));
  }
  buffer_ = storage_.readRecord(kSelectionRecord);
  currentSet_ = selectedSetOf(buffer_);
  setText(kNameField, controls_.listEntry(currentSet_ - 1), true);
  controls_.showListSelection(currentSet_ - 1);
  selectEntry(currentSet_ - 1);
}

// Replaces the active values as well, which undoes any start angle the views have turned round.
// The name field is left alone; callers fill it from the list.
void CameraSetEditor::loadCameraSet() {
  buffer_ = storage_.readRecord(currentSet_);
  const CameraSet set = decodeRecord(buffer_);
  active_ = activeValuesOf(set);
  for (int i = 0; i < kNumberFieldCount; ++i) {
    setText(i + 1, std::to_string(set.*kSetNumbers[i]), false);
  }
  controls_.setSaveEnabled(false);
  quiet_ = true;
  controls_.setChecked(1, (set.viewFlags & kAirportPan180) != 0);
  controls_.setChecked(2, (set.viewFlags & kFlyByPan180) != 0);
  controls_.setChecked(3, (set.viewFlags & kMouseFixedCamera) != 0);
  quiet_ = false;
  controls_.setCheckEnabled(1, true);
  // Check1 is unavailable while Check3 is checked; onCheckClicked keeps the same rule for clicks.
  if (controls_.isChecked(3)) controls_.setCheckEnabled(1, false);
}

// Writes the form to the record of currentSet_. The active values stay as they were until
// loadCameraSet runs.
void CameraSetEditor::storeCameraSet() {
  CameraSet set = decodeRecord(buffer_);
  for (int i = 0; i < kNumberFieldCount; ++i) {
    set.*kSetNumbers[i] = leadingNumber(controls_.fieldText(i + 1));
  }
  const std::string name = controls_.fieldText(kNameField);
  set.setName = paddedName(name);
  set.viewFlags = (controls_.isChecked(1) ? kAirportPan180 : 0) |
                  (controls_.isChecked(2) ? kFlyByPan180 : 0) |
                  (controls_.isChecked(3) ? kMouseFixedCamera : 0);
  buffer_ = encodeRecord(set);
  storage_.writeRecords(currentSet_, &buffer_, 1);
  controls_.setListEntry(currentSet_ - 1, name);
  controls_.setSaveEnabled(false);
}

// Reuses the buffer's other numbers and flags, and puts the set number where a camera set keeps
// airportMaxDistance.
void CameraSetEditor::storeSelection() {
  CameraSet selection = decodeRecord(buffer_);
  selection.airportMaxDistance = currentSet_;
  selection.setName.fill(' ');
  buffer_ = encodeRecord(selection);
  storage_.writeRecords(kSelectionRecord, &buffer_, 1);
}

void CameraSetEditor::selectEntry(int position) {
  if (position < 0 || position >= kSetCount) return;
  // Must come before currentSet_ changes, or the old form would be written over the newly chosen
  // set.
  storeCameraSet();
  currentSet_ = position + 1;
  // This enables Save for a moment; loadCameraSet disables it again.
  setText(kNameField, controls_.listEntry(position), true);
  loadCameraSet();
}

KeyAction CameraSetEditor::onFieldKey(int field, char character) {
  if (!isNumberField(field)) return KeyAction::Accept;
  // Taken before the key is applied, so onFieldChanged can go back to it: "12" followed by a minus
  // sign at the end becomes "12" again.
  if (fieldRule(field).acceptsMinus) remembered_ = controls_.fieldText(field);
  return filterFieldKey(field, character);
}

void CameraSetEditor::onFieldChanged(int field) {
  if (quiet_) return;
  if (isNumberField(field) && fieldRule(field).acceptsMinus &&
      breaksMinusRule(controls_.fieldText(field))) {
    setText(field, remembered_, true);
  }
  controls_.setSaveEnabled(true);
}

void CameraSetEditor::onFieldLeft(int field) {
  if (field == kNameField) {
    // Only the list follows the name here; the file gets it with the next storeCameraSet.
    controls_.setListEntry(currentSet_ - 1, controls_.fieldText(kNameField));
    return;
  }
  if (!isNumberField(field)) return;
  if (auto corrected = correctedFieldText(field, controls_.fieldText(field))) {
    setText(field, *corrected, true);
  }
}

void CameraSetEditor::onNameEscape() {
  const std::string listed = controls_.listEntry(currentSet_ - 1);
  // Only a real change of the name makes the set worth saving.
  if (controls_.fieldText(kNameField) != listed) setText(kNameField, listed, true);
}

void CameraSetEditor::onCheckClicked(int box) {
  if (box == 3) controls_.setCheckEnabled(1, !controls_.isChecked(3));
  controls_.setSaveEnabled(true);
}

void CameraSetEditor::onSave() {
  // Goes first, because storeSelection builds its record from the buffer this call leaves behind.
  storeCameraSet();
  storeSelection();
}

}  // namespace director
