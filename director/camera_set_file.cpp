/*
 * Converts camera sets to and from the fixed-size records of the settings file, supplies the
 * default contents and derives the values the views run with. The file holds one record for each
 * set, followed by a selection record of the same layout whose first number is the chosen set. A
 * file of the wrong length is replaced as a whole by the defaults.
 */
#include "director/camera_set_file.h"

#include <algorithm>
#include <limits>

#include "link/protocol/byte_order.h"

namespace director {

// The order fixes each number's place in the record and its editor field. Changing it would make
// existing files read into the wrong members.
const std::array<std::int32_t CameraSet::*, kNumberCount> kSetNumbers = {
    &CameraSet::airportMaxDistance,   &CameraSet::airportStartAngle,
    &CameraSet::airportCameraHeight,  &CameraSet::flyByStartHeight,
    &CameraSet::flyByMaxDistance,     &CameraSet::flyByStartAngle,
    &CameraSet::flyByCameraHeight,    &CameraSet::flyByBankReaction,
    &CameraSet::approachStartHeight,  &CameraSet::approachRunwayDistance,
    &CameraSet::approachCameraHeight, &CameraSet::approachTouchdownOffset,
    &CameraSet::touchdownHoldTime,
};

namespace {

// In the order of kSetNumbers.
constexpr std::int32_t kDefaultNumbers[kNumberCount] = {300, 20, 10, 80, 400, 20, 10,
                                                        5,   50, 0,  0,  100, 5};
constexpr std::uint32_t kDefaultFlags = kAirportPan180 | kFlyByPan180;

// ANSI (code page 1252) bytes: 0xFC is the u with two dots.
const char* const kDefaultNames[kSetCount] = {
    "Kameraset f\xFCr Airbus",
    "Kameraset f\xFCr Boeing",
    "Kameraset f\xFCr Cesna",
    "Kameraset 4",
    "Kameraset 5",
    "Kameraset 6",
    "Kameraset 7",
    "Kameraset 8",
    "Kameraset 9",
    "Kameraset 10",
};

}  // namespace

// Number i takes the four bytes from 4 * i, so airportCameraHeight (i = 2) lies in bytes 8 to 11.
// Bytes that no member covers stay zero.
Record encodeRecord(const CameraSet& set) {
  Record record{};
  for (int i = 0; i < kNumberCount; ++i) {
    protocol::storeU32(record.data() + 4 * i, static_cast<std::uint32_t>(set.*kSetNumbers[i]));
  }
  std::copy(set.setName.begin(), set.setName.end(), record.begin() + kNameOffset);
  protocol::storeU32(record.data() + kFlagsOffset, set.viewFlags);
  return record;
}

// Takes the stored numbers as they are, without a range check. Negative values survive the trip
// through the unsigned form.
CameraSet decodeRecord(const Record& record) {
  CameraSet set;
  for (int i = 0; i < kNumberCount; ++i) {
    set.*kSetNumbers[i] = static_cast<std::int32_t>(protocol::loadU32(record.data() + 4 * i));
  }
  std::copy(record.begin() + kNameOffset, record.begin() + kNameOffset + kNameLength,
            set.setName.begin());
  set.viewFlags = protocol::loadU32(record.data() + kFlagsOffset);
  return set;
}

// Longer names are cut to kNameLength, shorter ones keep the spaces filled in first.
std::array<char, kNameLength> paddedName(const std::string& name) {
  std::array<char, kNameLength> field;
  field.fill(' ');
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), kNameLength), field.begin());
  return field;
}

// Strips spaces at both ends; a field of nothing but spaces gives an empty string, as the loop
// stops at first.
std::string trimmedName(const std::array<char, kNameLength>& name) {
  const auto first = std::find_if(name.begin(), name.end(), [](char c) { return c != ' '; });
  auto last = name.end();
  while (last != first && *(last - 1) == ' ') --last;
  return std::string(first, last);
}

CameraSet defaultCameraSet(int number) {
  CameraSet set;
  for (int i = 0; i < kNumberCount; ++i) set.*kSetNumbers[i] = kDefaultNumbers[i];
  // The clamp keeps the index inside the table: 0 gets the first name, 99 the last. Only the name
  // differs between the default sets.
  set.setName = paddedName(kDefaultNames[std::clamp(number, 1, kSetCount) - 1]);
  set.viewFlags = kDefaultFlags;
  return set;
}

Record defaultSelectionRecord() {
  CameraSet selection = defaultCameraSet(1);
  selection.airportMaxDistance = 1;  // currentSet
  selection.setName.fill(' ');
  return encodeRecord(selection);
}

std::string defaultSettingsFile() {
  std::string bytes;
  for (int n = 1; n <= kSetCount; ++n) {
    const Record record = encodeRecord(defaultCameraSet(n));
    bytes.append(record.begin(), record.end());
  }
  const Record selection = defaultSelectionRecord();
  bytes.append(selection.begin(), selection.end());
  return bytes;
}

ActiveValues activeValuesOf(const CameraSet& set) {
  ActiveValues active;
  active.airportMaxDistance = set.airportMaxDistance;
  // Start angles are narrowed because the views keep and negate them as 16-bit values; 40000
  // becomes 32767.
  active.airportStartAngle = clampToInt16(set.airportStartAngle);
  active.airportCameraHeight = set.airportCameraHeight;
  active.flyByStartHeight = set.flyByStartHeight;
  active.flyByMaxDistance = set.flyByMaxDistance;
  active.flyByStartAngle = clampToInt16(set.flyByStartAngle);
  active.flyByCameraHeight = set.flyByCameraHeight;
  active.flyByBankReaction = set.flyByBankReaction;
  active.approachStartHeight = set.approachStartHeight;
  active.approachRunwayDistance = set.approachRunwayDistance;
  active.approachCameraHeight = set.approachCameraHeight;
  active.approachTouchdownOffset = set.approachTouchdownOffset;
  active.touchdownHoldTime = set.touchdownHoldTime;
  // The divisor is a double so that 5 gives 0.05; whole-number division would give 0.
  active.bankReactionFactor = set.flyByBankReaction / 100.0;
  // The sign of the runway distance only picks the side, as the approach view uses its absolute
  // value: -200 means 200 m at -90 degrees. Zero counts as positive.
  active.approachSide = set.approachRunwayDistance < 0 ? -90 : 90;
  return active;
}

// Returns true when the defaults were written. A file of the expected length is kept without a
// look at its contents.
bool ensureSettingsFile(SettingsStorage& storage) {
  const auto length = storage.fileLength();
  if (length && *length == static_cast<std::uint64_t>(kSettingsFileSize)) return false;
  // Any other length discards all stored sets, so no part of the old file remains beside the new
  // records.
  if (length) storage.deleteFile();
  std::array<Record, kRecordCount> records;
  for (int n = 1; n <= kSetCount; ++n) records[n - 1] = encodeRecord(defaultCameraSet(n));
  records[kSelectionRecord - 1] = defaultSelectionRecord();
  storage.writeRecords(1, records.data(), kRecordCount);
  return true;
}

int selectedSetOf(const Record& selectionRecord) {
  const auto number = static_cast<std::int32_t>(protocol::loadU32(selectionRecord.data()));
  // Read as signed, so 0, 11 and 0xFFFFFFFF (-1) all fall back to set 1, and the result can be
  // used as a record number.
  return number >= 1 && number <= kSetCount ? number : 1;
}

}  // namespace director
