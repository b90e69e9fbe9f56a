/*
 * Pins down the byte layout of the settings file and the rules for reading it back. The file is
 * ten camera sets and one selection record, each 91 bytes: 13 little-endian numbers, a 35-byte
 * name padded with spaces, and a 4-byte flag word. The tests check the default bytes, the round
 * trip through encodeRecord() and decodeRecord(), the replacement of files of the wrong length,
 * and the values derived from a set for use in flight.
 */
#include "director/camera_set_file.h"

#include <gtest/gtest.h>

#include "director/tests/fake_editor.h"

namespace director {
namespace {

// Puts four little-endian bytes together, so 2C 01 00 00 gives 300. Each byte goes through uint8_t
// first, because a signed char such as 0xFC would spread its sign over the higher bits. The top
// byte is widened to unsigned before the shift by 24, which could otherwise reach the sign bit of
// int.
std::uint32_t word(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

TEST(CameraSetFile, DefaultFileHoldsTenSetsAndTheSelection) {
  const std::string file = defaultSettingsFile();
  ASSERT_EQ(file.size(), 1001u);
  const std::uint32_t numbers[] = {300, 20, 10, 80, 400, 20, 10, 5, 50, 0, 0, 100, 5};
  const char* names[] = {"Kameraset f\xFCr Airbus",
                         "Kameraset f\xFCr Boeing",
                         "Kameraset f\xFCr Cesna",
                         "Kameraset 4",
                         "Kameraset 5",
                         "Kameraset 6",
                         "Kameraset 7",
                         "Kameraset 8",
                         "Kameraset 9",
                         "Kameraset 10"};
  for (int n = 0; n < 10; ++n) {
    SCOPED_TRACE(n + 1);
    const std::size_t base = static_cast<std::size_t>(n) * 91;
    for (int i = 0; i < 13; ++i) EXPECT_EQ(word(file, base + 4 * i), numbers[i]);
    const std::string name = names[n];
    // The name starts at byte 52, after 13 numbers of 4 bytes, and is filled up with spaces, not
    // zeros.
    EXPECT_EQ(file.substr(base + 52, 35), name + std::string(35 - name.size(), ' '));
    EXPECT_EQ(word(file, base + 87), 3u);
  }
  // The umlaut is one ANSI byte: "Kameraset für Airbus" is 20 bytes.
  EXPECT_EQ(std::string(names[0]).size(), 20u);
  // "Kameraset f" takes 11 bytes, so the umlaut is at index 11 of the name.
  EXPECT_EQ(static_cast<std::uint8_t>(file[52 + 11]), 0xFC);
  // Record 11: currentSet 1, the other defaults, 35 spaces, flags 3.
  EXPECT_EQ(word(file, 910), 1u);
  // Starts at 1, because the first word of this record is the selected set in place of the 300.
  for (int i = 1; i < 13; ++i) EXPECT_EQ(word(file, 910 + 4 * i), numbers[i]);
  EXPECT_EQ(file.substr(910 + 52, 35), std::string(35, ' '));
  EXPECT_EQ(word(file, 910 + 87), 3u);
}

TEST(CameraSetFile, RecordsRoundTripEveryField) {
  CameraSet set;
  // Gives each field its own value, from -6006 in steps of 1001, so that swapped fields, lost
  // signs and dropped high bytes would all show up.
  for (int i = 0; i < kNumberCount; ++i) set.*kSetNumbers[i] = (i - 6) * 1001;
  // The name is 40 characters long on purpose; paddedName() cuts it to 35.
  set.setName = paddedName(std::string(40, 'x'));
  set.viewFlags = 5;
  const Record record = encodeRecord(set);
  EXPECT_EQ(record[36], 0xBB);  // approachRunwayDistance 3003 at byte 36, little-endian
  const CameraSet back = decodeRecord(record);
  for (int i = 0; i < kNumberCount; ++i) EXPECT_EQ(back.*kSetNumbers[i], set.*kSetNumbers[i]);
  EXPECT_EQ(trimmedName(back.setName), std::string(35, 'x'));
  EXPECT_EQ(back.viewFlags, 5u);
  EXPECT_EQ(trimmedName(paddedName("  Mein Set  ")), "Mein Set");
}

TEST(CameraSetFile, OnlyAFileOf1001BytesIsKept) {
  struct Case {
    std::optional<std::string> bytes;
    bool recreated;
  };
  const Case cases[] = {
      {std::nullopt, true},        {std::string(1000, 'a'), true},  {std::string(1002, 'a'), true},
      {std::string(0, 'a'), true}, {std::string(1001, 'a'), false},  // any content of the right
                                                                     // length is accepted
  };
  for (const Case& c : cases) {
    // 99999 marks the case without a file in the failure message.
    SCOPED_TRACE(c.bytes ? c.bytes->size() : 99999);
    MemoryStorage storage;
    storage.bytes = c.bytes;
    EXPECT_EQ(ensureSettingsFile(storage), c.recreated);
    EXPECT_EQ(*storage.bytes, c.recreated ? defaultSettingsFile() : *c.bytes);
    // A missing file is created without a deletion, while an empty one exists with the wrong
    // length and is deleted first.
    EXPECT_EQ(storage.deletions, c.recreated && c.bytes ? 1 : 0);
  }
}

TEST(CameraSetFile, SelectionOutsideOneToTenLoadsSetOne) {
  Record record{};
  for (const auto& [stored, expected] :
       {std::pair{1, 1}, {10, 10}, {4, 4}, {0, 1}, {11, 1}, {-3, 1}}) {
    record[0] = static_cast<std::uint8_t>(stored);
    // Extends the sign over the upper bytes: -3 is stored as FD FF FF FF.
    record[1] = record[2] = record[3] = stored < 0 ? 0xFF : 0;
    EXPECT_EQ(selectedSetOf(record), expected) << stored;
  }
}

TEST(CameraSetFile, ActiveValuesDeriveSideAndBankFactor) {
  CameraSet set = defaultCameraSet(1);
  // The sign of the runway distance picks the side: 0 and above give 90, below 0 gives -90. The
  // distance itself keeps its sign.
  EXPECT_EQ(activeValuesOf(set).approachSide, 90);
  EXPECT_DOUBLE_EQ(activeValuesOf(set).bankReactionFactor, 0.05);
  set.approachRunwayDistance = -1;
  set.flyByBankReaction = 100;
  EXPECT_EQ(activeValuesOf(set).approachSide, -90);
  EXPECT_EQ(activeValuesOf(set).approachRunwayDistance, -1);
  EXPECT_DOUBLE_EQ(activeValuesOf(set).bankReactionFactor, 1.0);
  // Start angles are 16-bit values; a file edited by other means cannot wrap them round.
  set.airportStartAngle = 40000;
  set.flyByStartAngle = -40000;
  // Out-of-range angles stop at the 16-bit limits; plain narrowing would turn 40000 into -25536.
  EXPECT_EQ(activeValuesOf(set).airportStartAngle, 32767);
  EXPECT_EQ(activeValuesOf(set).flyByStartAngle, -32768);
}

}  // namespace
}  // namespace director
