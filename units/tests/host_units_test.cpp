/*
 * Checks the unit conversions against worked raw values, from single decoders and encoders up to
 * the whole path from bytes through signedRaw and convertedValue. Exact equality is used where the
 * arithmetic must land on one particular number, and a tolerance where a small remainder is
 * expected. The tests share no changing state, so they can run in any order.
 */
#include "units/host_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace units {
namespace {

TEST(HostUnits, RawLatitudeBothWays) {
  struct Case {
    std::int64_t raw;
    double degrees;
  };
  const Case cases[] = {
      {21478594576384000, 45},
      {-21478594576384000, -45},
      {42957189152768000, 90},
      {0, 0},
  };
  // 45 degrees is half of 10001750 * 2^32, a whole number, so both directions can be compared
  // exactly.
  for (const Case& c : cases) {
    EXPECT_EQ(latitudeFromRaw(c.raw), c.degrees) << c.raw;
    EXPECT_EQ(rawFromLatitude(c.degrees), c.raw) << c.degrees;
  }
}

TEST(HostUnits, LongitudeUsesTheRoundedFigureOf2To64) {
  // 90 * 1.84467440737096e19 / 360; a factor of exactly 2^64 would miss this by 12096.
  EXPECT_EQ(rawFromLongitude(90), 4611686018427400000);  // not 2^62 = 4611686018427387904
  EXPECT_EQ(rawFromLongitude(-90), -4611686018427400000);
  EXPECT_EQ(longitudeFromRaw(4611686018427400000), 90);
  // Degrees held as a double keep 53 bits: a position read and written back moves by a few
  // hundred raw units at most, well under a micrometre on the ground.
  for (std::int64_t raw : {std::int64_t{123456789012345678}, std::int64_t{-987654321098765432}}) {
    // The second value is about -19.3 degrees, where neighbouring doubles lie some 182 raw units
    // apart, so up to half of that can be lost.
    EXPECT_LE(std::llabs(rawFromLongitude(longitudeFromRaw(raw)) - raw), 512) << raw;
  }
}

TEST(HostUnits, LongitudesPastTheDateLineAreWrappedBeforeEncoding) {
  // 190 + 180 leaves 10 after a full turn, hence -170. The next case, -190, needs the branch that
  // adds 360 to a negative remainder.
  EXPECT_DOUBLE_EQ(wrapLongitude(190), -170);
  EXPECT_DOUBLE_EQ(wrapLongitude(-190), 170);
  EXPECT_DOUBLE_EQ(wrapLongitude(725), 5);
  EXPECT_EQ(wrapLongitude(180), 180);
  EXPECT_EQ(rawFromLongitude(190), rawFromLongitude(-170));
  EXPECT_EQ(rawFromLongitude(-361), rawFromLongitude(-1));
  // The date line itself lies just beyond the signed range in this encoding: it saturates.
  EXPECT_EQ(rawFromLongitude(180), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(rawFromLongitude(-180), std::numeric_limits<std::int64_t>::min());
}

TEST(HostUnits, HeadingsAreUnsignedAndRoundedToFourDecimals) {
  struct Case {
    std::uint32_t raw;
    double degrees;
  };
  // The top raw value gives 360 rather than 0, so users of a heading must accept both ends of the
  // circle.
  const Case cases[] = {
      {0x40000000, 90},  {0xC0000000, 270},  // not -90
      {0x80000000, 180}, {0, 0},
      {0xFFFFFFFF, 360},  // 359.99999992 rounds to four decimals
      {0x00B60B61, 1.0},  // 1.00000004 degrees
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(headingFromRaw(c.raw), c.degrees) << c.raw;
}

TEST(HostUnits, SpeedsAndBank) {
  EXPECT_DOUBLE_EQ(groundSpeedFromRaw(50 * 65536), 50);
  EXPECT_DOUBLE_EQ(groundSpeedFromRaw(1), 0);  // 0.0000153 to four decimals
  // 12 / 256 is 0.046875; times 10000 that is 468.75, which rounds to 469.
  EXPECT_DOUBLE_EQ(verticalSpeedFromRaw(12), 0.0469);
  EXPECT_DOUBLE_EQ(verticalSpeedFromRaw(13), 0.0508);
  EXPECT_DOUBLE_EQ(verticalSpeedFromRaw(-5 * 256), -5);
  // Before the rounding: what the touchdown test and the mouse's km/h work with.
  EXPECT_EQ(exactGroundSpeedFromRaw(1), 1.0 / 65536);
  EXPECT_EQ(exactVerticalSpeedFromRaw(12), 0.046875);
  EXPECT_EQ(exactVerticalSpeedFromRaw(-13), -0.05078125);
  EXPECT_DOUBLE_EQ(kilometresPerHour(exactGroundSpeedFromRaw(50 * 65536)), 180);
  // 0x15555555 is a third of a raw unit below 2^32 / 12, so the result misses 30 by about 2.8e-8
  // degrees.
  EXPECT_NEAR(bankFromRaw(0x15555555), 30, 1e-7);
  EXPECT_NEAR(bankFromRaw(-0x15555555), -30, 1e-7);
}

TEST(HostUnits, RoundingGoesToTheEvenNeighbour) {
  struct Case {
    double value, rounded;
  };
  // The negative ties matter because halfEven starts from the floor: -1.5 has floor -2, even, and
  // stays there, while -0.5 has floor -1, odd, and goes up to 0. 2.4999 and 2.5001 show that
  // evenness counts at a true tie only.
  const Case cases[] = {{0.5, 0},   {1.5, 2},    {2.5, 2},    {3.5, 4},      {-0.5, 0},  {-1.5, -2},
                        {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-2.5001, -3}, {47.6, 48}, {7, 7}};
  for (const Case& c : cases) EXPECT_EQ(roundHalfEven(c.value), c.rounded) << c.value;
  EXPECT_EQ(roundToInt32(47.5), 48);
  EXPECT_EQ(roundToInt32(48.5), 48);
  EXPECT_EQ(roundToInt32(1e12), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(roundToInt32(-1e12), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(roundToInt32(std::nan("")), 0);
}

TEST(HostUnits, FourDecimalRoundingAlsoTiesToEven) {
  // 33/32 and 35/32 are exact, so the ties are real ties.
  EXPECT_DOUBLE_EQ(roundTo4Decimals(1.03125), 1.0312);
  // 10937.5 after scaling: the lower neighbour 10937 is odd, so it goes up to 10938, whereas
  // 10312.5 stays at the even 10312.
  EXPECT_DOUBLE_EQ(roundTo4Decimals(1.09375), 1.0938);
  EXPECT_DOUBLE_EQ(roundTo4Decimals(-1.03125), -1.0312);
  EXPECT_DOUBLE_EQ(roundTo4Decimals(0.123456), 0.1235);
}

TEST(HostUnits, FineAltitudeUsesItsOwnDivisor) {
  EXPECT_DOUBLE_EQ(fineAltitudeFromRaw(4304300000), 1);
  EXPECT_DOUBLE_EQ(fineAltitudeFromRaw(4294967296), 4294967296.0 / 4304300000.0);
  EXPECT_EQ(rawFromFineAltitude(2.5), 10760750000);
  const std::int64_t raw = 500 * std::int64_t{4294967296} + 12345;
  // Near 499 units neighbouring doubles are about 0.0002 raw units apart, so rounding recovers the
  // exact raw value, unlike in the longitude round trip.
  EXPECT_EQ(rawFromFineAltitude(fineAltitudeFromRaw(raw)), raw);
}

TEST(HostUnits, MetresAndDegrees) {
  EXPECT_NEAR(kDegreesPerMetre, 8.992904109445014e-6, 1e-20);
  const double metresPerDegree = earthRadius * piValue / 180;
  EXPECT_NEAR(groundDistance(1, 0, 0, 0, 0), metresPerDegree, 1e-6);
  // East-west offsets shrink with the cosine of the reference latitude.
  EXPECT_NEAR(groundDistance(60, 1, 60, 0, 60), metresPerDegree * std::cos(60 * piValue / 180),
              1e-6);
  // 3 metres north and 4 metres east at the equator form a 3-4-5 triangle.
  EXPECT_NEAR(groundDistance(0, 0, 3 * kDegreesPerMetre, 4 * kDegreesPerMetre, 0), 5, 1e-9);
  EXPECT_EQ(groundDistance(47, 8, 47, 8, 47), 0);
}

TEST(HostUnits, NamedValuesAreFoundByNameAndByOffsetAndSize) {
  for (const NamedValue& value : namedValues()) {
    // Comparing addresses shows that each lookup returns the table's own entry. It would also fail
    // if a later entry repeated a name or an offset, since the first match wins.
    EXPECT_EQ(findNamedValue(value.name), &value) << value.name;
    EXPECT_EQ(findNamedValue(value.offset, value.size), &value) << value.name;
    EXPECT_EQ(namedValueAt(value.offset), &value) << value.name;
  }
  // Inside a value is not where it starts.
  EXPECT_EQ(namedValueAt(offset::kCameraLatitude + 4), nullptr);
  EXPECT_EQ(namedValueAt(0), nullptr);
  EXPECT_EQ(findNamedValue("Latitude"), nullptr);
  EXPECT_EQ(findNamedValue(""), nullptr);
  // The director reads the aircraft altitude with 4 bytes only.
  EXPECT_EQ(findNamedValue(offset::kAircraftAltitude, 8), nullptr);
  EXPECT_EQ(findNamedValue(offset::kAircraftAltitude, 4)->name, "altitude");
}

TEST(HostUnits, NamedValuesConvertAsTheDirectorReadsThem) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    double expected;
  };
  // Bytes are listed lowest first: 80 FE FF FF is 0xFFFFFE80, or -384, and -384 / 256 is -1.5.
  const Case cases[] = {
      // 45 degrees north: 10001750 x 2^32 / 2.
      {"latitude", {0x00, 0x00, 0x00, 0x00, 0xAB, 0x4E, 0x4C, 0x00}, 45},
      {"longitude", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0}, -90},
      {"altitude", {0xD2, 0x04, 0x00, 0x00}, 1234},
      {"groundAltitude", {0xFE, 0xFF}, -2},
      {"heading", {0x00, 0x00, 0x00, 0xC0}, 270},
      {"bank", {0x00, 0x00, 0x00, 0xF0}, -22.5},
      {"groundSpeed", {0x00, 0x80, 0x02, 0x00}, 2.5},
      {"verticalSpeed", {0x80, 0xFE, 0xFF, 0xFF}, -1.5},
      {"onGround", {0x01, 0x00}, 1},
      {"onGround", {0x02, 0x00}, 0},
      {"fineCameraAltitude", {0xE0, 0x67, 0x8E, 0x00, 0x01, 0x00, 0x00, 0x00}, 1},
  };
  for (const Case& c : cases) {
    const NamedValue* value = findNamedValue(c.name);
    ASSERT_NE(value, nullptr) << c.name;
    // signedRaw reads value->size bytes, so a list of another length has to stop the test before
    // that call.
    ASSERT_EQ(value->size, c.bytes.size()) << c.name;
    // The longitude bytes are -2^62 while the factor is slightly above 2^64, so the result differs
    // from -90 by about 2.4e-13; the tolerance covers this.
    EXPECT_NEAR(convertedValue(value->unit, signedRaw(c.bytes.data(), value->size)), c.expected,
                1e-9)
        << c.name;
  }
}

}  // namespace
}  // namespace units
