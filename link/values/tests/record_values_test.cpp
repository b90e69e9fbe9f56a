#include "link/values/record_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/protocol/request_block.h"

namespace linkvalues {
namespace {

// One width takes both signed and unsigned numbers, so one byte accepts -128 up to 255, and both
// -1 and 65535 would give 0xFFFF in two bytes. The rows sit on both sides of these limits for 1, 4
// and 8 bytes; the last ones are malformed text.
TEST(LinkValues, UnsignedAndSizedValues) {
  struct Case {
    const char* text;
    std::uint32_t size;
    bool fits;
    std::uint64_t value;
  };
  const Case cases[] = {
      {"0", 1, true, 0},
      {"255", 1, true, 0xFF},
      {"256", 1, false, 0},
      {"-128", 1, true, 0x80},
      {"-129", 1, false, 0},
      {"-1", 2, true, 0xFFFF},
      {"0x7FFF", 2, true, 0x7FFF},
      {"0XffFF", 2, true, 0xFFFF},
      {"-0x10", 4, true, 0xFFFFFFF0},
      {"4294967295", 4, true, 0xFFFFFFFF},
      {"4294967296", 4, false, 0},
      {"-2147483648", 4, true, 0x80000000},
      {"18446744073709551615", 8, true, 0xFFFFFFFFFFFFFFFF},
      {"18446744073709551616", 8, false, 0},
      {"-9223372036854775808", 8, true, 0x8000000000000000},
      {"-9223372036854775809", 8, false, 0},
      {"21478594576384000", 8, true, 21478594576384000},
      {"0x", 4, false, 0},
      {"", 4, false, 0},
      {"-", 4, false, 0},
      {"12a", 4, false, 0},
      {"0x12g", 4, false, 0},
      {"+5", 4, false, 0},
      {" 5", 4, false, 0},
      {"1.5", 4, false, 0},
  };
  for (const Case& c : cases) {
    std::uint64_t value = 0;
    const std::string error = parseValue(c.text, c.size, value);
    EXPECT_EQ(error.empty(), c.fits) << "'" << c.text << "' in " << c.size << ": " << error;
    // A refused text leaves the value as it was, so there is nothing to compare.
    if (c.fits) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(LinkValues, OffsetsUpTo32BitsAndTheirText) {
  std::uint32_t offset = 0;
  ASSERT_TRUE(parseOffset("0xFFFFFFFF", offset));
  EXPECT_EQ(offset, 0xFFFFFFFFu);
  // Decimal and hex text give the same offset: 1376 is 5 * 256 + 6 * 16, or 0x0560.
  ASSERT_TRUE(parseOffset("1376", offset));
  EXPECT_EQ(offset, 0x0560u);
  // This one parses as a 64-bit number and fails only the 32-bit limit; "-1" already fails at its
  // sign.
  EXPECT_FALSE(parseOffset("0x100000000", offset));
  EXPECT_FALSE(parseOffset("-1", offset));

  // Four digits are a minimum: short offsets are padded with zeros, and longer ones are not cut.
  EXPECT_EQ(offsetText(0x0560), "0x0560");
  EXPECT_EQ(offsetText(0x0B4C), "0x0B4C");
  EXPECT_EQ(offsetText(0), "0x0000");
  EXPECT_EQ(offsetText(0x12345), "0x12345");
}

TEST(LinkValues, RangesAreReadWithOneSetOfChecks) {
  const struct {
    const char* text;
    std::uint32_t maxSize;
    RangeFault fault;
    OffsetRange range;
  } cases[] = {
      {"0x0574:4", 4096, RangeFault::None, {0x0574, 4}},
      {"1376:4096", 4096, RangeFault::None, {0x0560, 4096}},
      {"0xFFFFFFFF:1", 4096, RangeFault::None, {0xFFFFFFFF, 1}},
      {"0:4294967295", 0xFFFFFFFF, RangeFault::None, {0, 0xFFFFFFFF}},
      {"0:4294967296", 0xFFFFFFFF, RangeFault::BadSize, {0, 0}},
      {"0x0560:4097", 4096, RangeFault::BadSize, {0x0560, 0}},
      {"0x0560:", 4096, RangeFault::BadSize, {0x0560, 0}},
      {"0x0560:-1", 4096, RangeFault::BadSize, {0x0560, 0}},
      {"0x0560:0", 4096, RangeFault::ZeroSize, {0x0560, 0}},
      // A range too small or past the end keeps its size, for the messages.
      {"0xFFFFFFFF:2", 4096, RangeFault::PastTheEnd, {0xFFFFFFFF, 2}},
      {"1:0xFFFFFFFF", 0xFFFFFFFF, RangeFault::None, {1, 0xFFFFFFFF}},
      {"2:0xFFFFFFFF", 0xFFFFFFFF, RangeFault::PastTheEnd, {2, 0xFFFFFFFF}},
      {"0x100000000:4", 4096, RangeFault::BadOffset, {0, 0}},
      {"x560:4", 4096, RangeFault::BadOffset, {0, 0}},
      {":4", 4096, RangeFault::BadOffset, {0, 0}},
      {"0x0560", 4096, RangeFault::NotARange, {0, 0}},
      {"1:2:3", 4096, RangeFault::NotARange, {0, 0}},
      {"", 4096, RangeFault::NotARange, {0, 0}},
  };
  for (const auto& c : cases) {
    const ParsedRange parsed = parseRange(c.text, c.maxSize);
    EXPECT_EQ(parsed.fault, c.fault) << c.text;
    EXPECT_EQ(parsed.range, c.range) << c.text;
  }
  // Apart, as "read OFFSET SIZE" gives them, with the parts kept for the messages.
  const ParsedRange apart = parseRange("0x0560", "eight", 4096);
  EXPECT_EQ(apart.fault, RangeFault::BadSize);
  EXPECT_EQ(apart.offsetText, "0x0560");
  EXPECT_EQ(apart.sizeText, "eight");
  EXPECT_EQ(parseRange("0x0560", "8", 4096).range, (OffsetRange{0x0560, 8}));
}

TEST(LinkValues, WriteBytesAreLittleEndian) {
  EXPECT_EQ(writeBytes(Record{true, 0x0D64, 4, 0x12345678}),
            (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}));
  // 0xFFFE is -2 in two bytes; the low byte FE goes first.
  EXPECT_EQ(writeBytes(Record{true, 0x0D64, 2, 0xFFFE}), (std::vector<std::uint8_t>{0xFE, 0xFF}));
  EXPECT_EQ(writeBytes(Record{true, 0x0D60, 8, 0x0102030405060708}),
            (std::vector<std::uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
}

// A read's header takes 16 bytes, a write's 12, the end mark 4.
TEST(LinkValues, BlockBytesCountHeadersBytesAndTheEndMark) {
  // A block without records still takes its end mark.
  EXPECT_EQ(blockBytes({}), protocol::kEndMarkSize);
  EXPECT_EQ(blockBytes({Record{false, 0x0560, 8, 0}}), 16u + 8 + 4);
  // Reads and writes are mixed so that a header counted for the wrong kind changes the sum: 16 +
  // 4112 + 14 + 4 = 4146 bytes.
  EXPECT_EQ(blockBytes({Record{true, 0x0D64, 4, 1}, Record{false, 0x3300, 4096, 0},
                        Record{true, 0x0366, 2, 0}}),
            (12u + 4) + (16 + 4096) + (12 + 2) + 4);
}

}  // namespace
}  // namespace linkvalues
