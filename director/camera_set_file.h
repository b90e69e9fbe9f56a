// The settings file "Skyvane.ini": eleven binary records of 91 bytes. Records 1 to 10 hold the
// camera sets, record 11 the number of the set selected last. Plain bytes, no Windows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "director/active_values.h"

namespace director {

constexpr int kSetCount = 10;
constexpr int kSelectionRecord = 11;
constexpr int kRecordCount = 11;
constexpr int kRecordSize = 91;
constexpr int kSettingsFileSize = kRecordCount * kRecordSize;  // 1001, the only validity test
constexpr int kNameLength = 35;
constexpr int kNumberCount = 13;
constexpr int kNameOffset = 52;
constexpr int kFlagsOffset = 87;
constexpr char kSettingsFileName[] = "Skyvane.ini";

using Record = std::array<std::uint8_t, kRecordSize>;

// viewFlags bits.
constexpr std::uint32_t kAirportPan180 = 1;
constexpr std::uint32_t kFlyByPan180 = 2;
constexpr std::uint32_t kMouseFixedCamera = 4;

struct CameraSet {
  std::int32_t airportMaxDistance = 0;
  std::int32_t airportStartAngle = 0;
  std::int32_t airportCameraHeight = 0;
  std::int32_t flyByStartHeight = 0;
  std::int32_t flyByMaxDistance = 0;
  std::int32_t flyByStartAngle = 0;
  std::int32_t flyByCameraHeight = 0;
  std::int32_t flyByBankReaction = 0;
  std::int32_t approachStartHeight = 0;
  std::int32_t approachRunwayDistance = 0;
  std::int32_t approachCameraHeight = 0;
  std::int32_t approachTouchdownOffset = 0;
  std::int32_t touchdownHoldTime = 0;
  // 35 ANSI characters padded with spaces, no terminator.
  std::array<char, kNameLength> setName{};
  std::uint32_t viewFlags = 0;
};

// The thirteen numbers in record order; number i is shown in editor field Text(i + 1).
extern const std::array<std::int32_t CameraSet::*, kNumberCount> kSetNumbers;

Record encodeRecord(const CameraSet& set);
CameraSet decodeRecord(const Record& record);

// The name field: the first 35 characters of `name`, padded with spaces.
std::array<char, kNameLength> paddedName(const std::string& name);
// The name without leading and trailing spaces, as the set list shows it.
std::string trimmedName(const std::array<char, kNameLength>& name);

// Default set n (1 to 10): the default numbers, viewFlags 3 and the n-th default name.
CameraSet defaultCameraSet(int number);
// Record 11 as the file's creation writes it: currentSet 1 after the default numbers.
Record defaultSelectionRecord();
// The whole default file, 1001 bytes.
std::string defaultSettingsFile();

// The values the views read, loaded from a set. Start angles beyond the 16-bit range (only from
// a file edited by other means) are held at the range's end.
ActiveValues activeValuesOf(const CameraSet& set);

// The file itself, opened and closed around each call. Failures are the storage's own
// business (the program reports them and ends); the calls here only see success.
class SettingsStorage {
 public:
  virtual ~SettingsStorage() = default;
  // The file's length, or nothing when there is no file.
  virtual std::optional<std::uint64_t> fileLength() = 0;
  virtual void deleteFile() = 0;
  // Record n (1 to 11); bytes beyond the end of a shortened file read as zero.
  virtual Record readRecord(int number) = 0;
  // Writes `count` records from record `first` on, creating the file when there is none.
  virtual void writeRecords(int first, const Record* records, int count) = 0;
};

// Makes sure a valid file exists: a file of any other length than 1001 bytes is deleted, and a
// missing file is created with the ten default sets. True when the file was (re)created.
bool ensureSettingsFile(SettingsStorage& storage);

// The selection record's currentSet; a number outside 1 to 10 (a damaged file) gives set 1.
int selectedSetOf(const Record& selectionRecord);

}  // namespace director
