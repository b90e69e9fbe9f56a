/*
 * Checks the numeric helpers at their limits: pointer zones, the arc sine and the negation of
 * 16-bit angles.
 */
#include "director/geo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "director/active_values.h"

namespace director {
namespace {

TEST(Geo, PointerZones) {
  EXPECT_EQ(edgeLimit(1280), 64);
  EXPECT_EQ(edgeLimit(1024), 51);  // 51.2 floored
  struct Case {
    std::int32_t y, height;
    double fraction;
  };
  // The fraction falls from 1 at the top towards the bottom but not below 0.001, and a height of 0
  // gives 0 instead of a division by zero.
  const Case cases[] = {
      {0, 1024, 1}, {512, 1024, 0.5}, {1023, 1024, 0.001}, {768, 1024, 0.25}, {100, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(verticalFraction(c.y, c.height), c.fraction) << c.y << "/" << c.height;
  }
}

TEST(Geo, ArcSine) {
  EXPECT_EQ(arcSine(1), 1.5707963267949);
  EXPECT_EQ(arcSine(-1), -1.5707963267949);
  EXPECT_NEAR(arcSine(0.5), std::asin(0.5), 1e-15);
  EXPECT_NEAR(arcSine(-0.8), std::asin(-0.8), 1e-15);
  EXPECT_EQ(arcSine(0), 0);
  // std::asin would return NaN for this input.
  EXPECT_EQ(arcSine(1.0000000000000002), 1.5707963267949);  // a rounding step past 1
}

TEST(ActiveValues, NegatingTheLowestStartAngleStaysInRange) {
  EXPECT_EQ(negatedAngle(20), -20);
  // 32768 does not fit into 16 bits.
  EXPECT_EQ(negatedAngle(-32768), 32767);
}

}  // namespace
}  // namespace director
