/*
 * Pins down the two double-to-integer conversions with tables of inputs and exact results, one
 * loop per table that names the failing input.
 */
#include "link/server/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessel {
namespace {

TEST(Conversions, RoundToIntRoundsHalvesUpAndCutsNegativesTowardZero) {
  const struct {
    double x;
    std::int64_t expected;
  } cases[] = {
      {2.5, 3},
      {-2.5, -2},
      {-2.7, -2},
      {2.4999, 2},
      {0.5, 1},
      {0.0, 0},
      {-0.5, 0},
      {100.0, 100},
      {99.5, 100},
      {-99.9, -99},
      {2147483647.5, 2147483648},
      {4503599627370496.0, 4503599627370496},
  };
  for (const auto& c : cases) EXPECT_EQ(roundToInt(c.x), c.expected) << c.x;
}

// Beyond 64 bits the low 64 bits of the whole number remain: 2^64 + 4096 leaves 4096, and 1e300, a
// multiple of 2^64, leaves 0. NaN and the infinities give 0 as well.
TEST(Conversions, TruncateCutsTowardZeroAndWrapsBeyondSixtyFourBits) {
  const struct {
    double x;
    std::int64_t expected;
  } cases[] = {
      {-2.7, -2},
      {2.7, 2},
      {70000.0, 70000},
      {-0x1p63, std::numeric_limits<std::int64_t>::min()},
      {0x1p63, std::numeric_limits<std::int64_t>::min()},  // 2^63 wraps to -2^63
      {0x1p64, 0},
      {0x1p64 + 0x1p12, 4096},
      {-(0x1p64 + 0x1p12), -4096},
      {1e300, 0},
      {std::nan(""), 0},
      {INFINITY, 0},
      {-INFINITY, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate(c.x), c.expected) << c.x;
}

}  // namespace
}  // namespace tessel
