// The scripted circuit: its views happen in order and last long enough for the director's ticks,
// the motion is continuous and self-consistent, and the host encodings read back as the director
// and the link server read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "link/server/conversions.h"
#include "simhost/flight_player.h"
#include "simhost/flight_script.h"
#include "simhost/flight_values.h"
#include "units/host_units.h"

namespace simhost {

// One spelling for both PrintTo and the suite's name generator. PrintTo has to stay outside the
// unnamed namespace, because googletest finds it by argument-dependent lookup in the namespace of
// FlightVariant.
static const char* variantName(FlightVariant variant) {
  return variant == FlightVariant::Quick ? "Quick" : "Full";
}

// Shown as ctest and gtest list the cases.
void PrintTo(FlightVariant variant, std::ostream* out) { *out << variantName(variant); }

namespace {

constexpr double kPi = 3.14159265358979323846;
// One degree of latitude on a sphere of radius 6371221 m, about 111,199 m. A degree of longitude
// is this times the cosine of the latitude.
constexpr double kMetresPerDegree = 6371221 * kPi / 180;

// Times and lengths in seconds of script time. A moment that stays at -1 never came, which the
// ordering assertions then catch.
struct Moments {
  double firstAbove80 = -1;      // the fly-by view begins
  double firstBelow50 = -1;      // in the air after that: the approach view begins
  double touchdown = -1;         // on the ground after that
  double approachSeconds = 0;    // airborne below 50 m
  double flyBySeconds = 0;       // airborne at 50 m or more after the climb through 80 m
  double groundBeforeClimb = 0;  // at most 80 m before the climb
};

// Samples the script every 0.1 s and moves through the stages in a fixed order, at most one step
// per sample. A later stage is looked for only once the earlier one was reached, so the low height
// before the climb is not mistaken for the approach. The sample that ends a stage adds no time to
// it.
Moments momentsOf(const FlightScript& script) {
  Moments m;
  const double dt = 0.1;
  for (double t = 0; t <= script.duration(); t += dt) {
    const AircraftState s = script.stateAt(t);
    const double h = s.heightAboveGround();
    if (m.firstAbove80 < 0) {
      if (h > 80)
        m.firstAbove80 = t;
      else
        m.groundBeforeClimb += dt;
    } else if (m.firstBelow50 < 0) {
      if (!s.onGround && h < 50)
        m.firstBelow50 = t;
      else
        m.flyBySeconds += dt;
    } else if (m.touchdown < 0) {
      if (s.onGround)
        m.touchdown = t;
      else
        m.approachSeconds += dt;
    }
  }
  return m;
}

class EachVariant : public ::testing::TestWithParam<FlightVariant> {};

TEST_P(EachVariant, TheViewThresholdsComeInOrderAndLastForSlowTicks) {
  const FlightScript script(GetParam());
  const Moments m = momentsOf(script);
  // These three stop the test when a moment is missing or out of order: with no approach,
  // firstBelow50 is -1 and fails against firstAbove80. The durations and the loop from the
  // touchdown below rely on them.
  ASSERT_GT(m.firstAbove80, 0);
  ASSERT_GT(m.firstBelow50, m.firstAbove80);
  ASSERT_GT(m.touchdown, m.firstBelow50);
  // A director ticking every 3 s (six times slower than its 500 ms) still sees each view.
  EXPECT_GE(m.groundBeforeClimb, 15);
  // At one tick every 3 s, 20 s hold at least six ticks and the 8 s of the approach at least two.
  EXPECT_GE(m.flyBySeconds, 20);
  EXPECT_GE(m.approachSeconds, 8);
  // The touchdown hold (5 s) and at least 10 s of the airport view after it, plus slow ticks.
  EXPECT_GE(script.duration() - m.touchdown, 20);
  // From the touchdown to the end the aircraft must not leave the ground again, not even for one
  // sample.
  for (double t = m.touchdown; t <= script.duration(); t += 0.1) {
    const AircraftState s = script.stateAt(t);
    ASSERT_TRUE(s.onGround) << t;
    ASSERT_LT(std::fabs(s.verticalSpeed), 0.05) << t;
  }
  EXPECT_TRUE(script.stateAt(0).onGround);
  EXPECT_EQ(script.stateAt(0).groundSpeed, 0);
  EXPECT_EQ(script.stateAt(script.duration()).groundSpeed, 0);
}

TEST_P(EachVariant, ClimbsWellAboveTheFlyByHeightAndBanksInTheTurn) {
  const FlightScript script(GetParam());
  double highest = 0, steepestBank = 0;
  for (double t = 0; t <= script.duration(); t += 0.5) {
    const AircraftState s = script.stateAt(t);
    highest = std::max(highest, s.heightAboveGround());
    // The absolute value lets the turn go either way; the peak has to lie between 24.5 and 25.5
    // degrees.
    steepestBank = std::max(steepestBank, std::fabs(s.bank));
  }
  EXPECT_GE(highest, 140);
  EXPECT_NEAR(steepestBank, 25, 0.5);
}

TEST_P(EachVariant, PhasesFollowTheCircuitInOrder) {
  const FlightScript script(GetParam());
  std::vector<std::string> names;
  for (const FlightPhaseSpan& span : script.phases()) {
    names.push_back(span.name);
    // A phase of no length is allowed, one that ends before it starts is not.
    EXPECT_GE(span.end, span.start) << span.name;
  }
  // The list is compared whole, so order and number count as well; parked stands at both ends.
  const std::vector<std::string> expected = {"parked", "taxi",    "takeoff",  "climb",   "cruise",
                                             "turn",   "descent", "approach", "rollout", "parked"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(script.phaseAt(0), "parked");
  EXPECT_EQ(script.phaseAt(script.duration() - 0.1), "parked");
}

TEST_P(EachVariant, MotionIsContinuousAndPositionsFollowSpeedAndHeading) {
  const FlightScript script(GetParam());
  const double dt = 0.25;
  AircraftState before = script.stateAt(0);
  for (double t = dt; t <= script.duration(); t += dt) {
    const AircraftState s = script.stateAt(t);
    SCOPED_TRACE(t);
    // The limits are rates times the step: at 0.25 s the speed may change by 1.25 m/s, the bank by
    // 1.5 degrees and the heading by 2.5 degrees.
    ASSERT_LE(std::fabs(s.groundSpeed - before.groundSpeed), 5.0 * dt + 1e-9);
    // The fixed 0.61 does not shrink with the step, so it leaves room for a small jump in vertical
    // speed: 1.11 m/s in all for one step.
    ASSERT_LE(std::fabs(s.verticalSpeed - before.verticalSpeed), 2.0 * dt + 0.61);
    ASSERT_LE(std::fabs(s.bank - before.bank), 6.0 * dt + 1e-9);
    // Brings the difference into -180 to 180, so crossing north counts as a small turn. From 359
    // to 1 degree: -358 + 540 = 182, and 182 - 180 = 2. Adding 540 rather than 180 keeps the
    // argument of fmod positive, since fmod keeps the sign of its argument.
    double turn = std::fmod(s.heading - before.heading + 540, 360) - 180;
    ASSERT_LE(std::fabs(turn), 10.0 * dt + 1e-6);
    ASSERT_GE(s.heading, 0);
    ASSERT_LT(s.heading, 360);
    const double north = (s.latitude - before.latitude) * kMetresPerDegree;
    const double east =
        (s.longitude - before.longitude) * kMetresPerDegree * std::cos(s.latitude * kPi / 180);
    // Speeds change at bounded rates, so the distance lies between the slower and the faster
    // speed over the step.
    const double travelled = std::hypot(north, east);
    ASSERT_GE(travelled, std::min(s.groundSpeed, before.groundSpeed) * dt - 0.01);
    ASSERT_LE(travelled, std::max(s.groundSpeed, before.groundSpeed) * dt + 0.01);
    const double meanSpeed = (s.groundSpeed + before.groundSpeed) / 2;
    // Near standstill the step is too short to give a usable direction. Above 2 m/s it covers
    // about half a metre.
    if (meanSpeed > 2) {
      const double track = std::atan2(east, north) * 180 / kPi;
      // atan2 gives -180 to 180 while headings run from 0 to 360, so the same wrap is needed. A
      // track of -170 against a heading of 190 gives -360 + 540 = 180, thus 0 off.
      double off = std::fmod(track - s.heading + 540, 360) - 180;
      ASSERT_LE(std::fabs(off), 3.0);
    }
    const double meanRate = (s.verticalSpeed + before.verticalSpeed) / 2;
    // The mean of both rates is exact while the rate changes evenly; the 0.2 m cover steps where
    // it does not. At a steady 10 m/s the altitude must rise by 2.5 m, give or take that.
    ASSERT_NEAR(s.altitude - before.altitude, meanRate * dt, 0.2);
    ASSERT_GE(s.heightAboveGround(), 0);
    before = s;
  }
}

INSTANTIATE_TEST_SUITE_P(FlightScript, EachVariant,
                         ::testing::Values(FlightVariant::Quick, FlightVariant::Full),
                         [](const ::testing::TestParamInfo<FlightVariant>& param) {
                           // Names the cases by variant; without this googletest would number
                           // them. Such names may hold only letters, digits and underscores.
                           return variantName(param.param);
                         });

// The moves: one each, as far as the table says, and otherwise the flight goes on as flown.
TEST(FlightScript, EachMoveIsOneJumpAndTheFlightLandsAfterIt) {
  struct Case {
    FlightVariant variant;
    double distance;     // metres
    double heightAfter;  // metres above ground
    double turn;         // degrees
    std::string phaseAfter;
  };
  const Case cases[] = {
      {FlightVariant::SlewedFinal, 20000, 45, 90, "approach"},
      {FlightVariant::MovedFinal, 15000, 35, 0, "approach"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(flightVariantName(c.variant));
    const FlightScript script(c.variant);
    ASSERT_EQ(script.moves().size(), 1u);
    const double at = script.moves()[0];
    const AircraftState before = script.stateAt(at - 0.02);
    const AircraftState after = script.stateAt(at);
    const double north = (after.latitude - before.latitude) * kMetresPerDegree;
    const double east = (after.longitude - before.longitude) * kMetresPerDegree *
                        std::cos(after.latitude * kPi / 180);
    EXPECT_NEAR(std::hypot(north, east), c.distance, c.distance * 0.001);
    EXPECT_NEAR(after.heightAboveGround(), c.heightAfter, 1.5);
    EXPECT_NEAR(std::fmod(after.heading - before.heading + 540, 360) - 180, c.turn, 0.5);
    EXPECT_EQ(script.phaseAt(at + 0.1), c.phaseAfter);
    EXPECT_FALSE(after.onGround);
    // Before the move the fly-by view has placed its camera a few times; after it the aircraft
    // lands some seconds later, and no other step jumps.
    EXPECT_GT(at, 30);
    double landed = -1;
    for (double t = at; t <= script.duration(); t += 0.1) {
      if (script.stateAt(t).onGround) {
        landed = t;
        break;
      }
    }
    EXPECT_GT(landed - at, 5);
    EXPECT_LT(landed - at, 20);
    AircraftState last = script.stateAt(0);
    for (double t = 0.1; t <= script.duration(); t += 0.1) {
      const AircraftState s = script.stateAt(t);
      const double step = std::hypot(
          (s.latitude - last.latitude) * kMetresPerDegree,
          (s.longitude - last.longitude) * kMetresPerDegree * std::cos(s.latitude * kPi / 180));
      if (t < at || t - 0.1 >= at) {
        ASSERT_LE(step, 10) << t;
      }
      last = s;
    }
  }
}

TEST(FlightScript, VariantsAreNamedQuickFullSlewedFinalAndMovedFinal) {
  FlightVariant v = FlightVariant::Full;
  EXPECT_TRUE(parseFlightVariant("quick", v));
  EXPECT_EQ(v, FlightVariant::Quick);
  EXPECT_TRUE(parseFlightVariant("full", v));
  EXPECT_EQ(v, FlightVariant::Full);
  for (const FlightVariant named : {FlightVariant::Quick, FlightVariant::Full,
                                    FlightVariant::SlewedFinal, FlightVariant::MovedFinal}) {
    EXPECT_TRUE(parseFlightVariant(flightVariantName(named), v));
    EXPECT_EQ(v, named);
  }
  EXPECT_TRUE(parseFlightVariant("slewed-final", v));
  EXPECT_EQ(v, FlightVariant::SlewedFinal);
  EXPECT_FALSE(parseFlightVariant("Quick", v));
  EXPECT_FALSE(parseFlightVariant("", v));
  const double quick = FlightScript(FlightVariant::Quick).duration();
  const double full = FlightScript(FlightVariant::Full).duration();
  EXPECT_GT(quick, 60);
  EXPECT_LT(quick, 95);
  EXPECT_GT(full, 130);
  EXPECT_LT(full, 175);
}

// What the director makes of the host's values, through the server's token conversions.
TEST(HostFlightValues, ReadBackAsTheDirectorDecodesThem) {
  struct Case {
    double latitude, longitude, altitude, ground, speed, rate, heading, bank;
    bool onGround;
  };
  // The cases cover southern and western coordinates, headings just below 360 and just above 0,
  // both signs of bank and rate, and a ground of 99.6 m, which must come back as 100.
  const Case cases[] = {
      {47.2603, 11.3439, 581, 581, 0, 0, 260, 0, true},
      {47.27123456, 11.30987654, 931.7, 581, 75.25, 14.96, 171.5, -25, false},
      {-33.9, -151.2, 12.2, 5, 60, -4.01, 359.99, 12.5, false},
      {0.5, 179.9, 100, 99.6, 1.5, -0.6, 0.004, 0, false},
  };
  for (const Case& c : cases) {
    AircraftState s;
    s.latitude = c.latitude;
    s.longitude = c.longitude;
    s.altitude = c.altitude;
    s.groundElevation = c.ground;
    s.groundSpeed = c.speed;
    s.verticalSpeed = c.rate;
    s.heading = c.heading;
    s.bank = c.bank;
    s.onGround = c.onGround;
    const HostFlightValues v = encodeFlightState(s);
    SCOPED_TRACE(c.latitude);
    EXPECT_NEAR(units::latitudeFromRaw(v.latitude), c.latitude, 1e-12);
    EXPECT_NEAR(units::longitudeFromRaw(v.longitude), c.longitude, 1e-12);
    EXPECT_EQ(v.altitude, static_cast<std::int32_t>(std::floor(c.altitude)));
    // The altitude is split into whole metres, rounded down, and a fraction in units of 1/2^32 m:
    // 931.7 becomes 931 and about 0.7 * 2^32.
    EXPECT_NEAR(v.altitude + v.altitudeFraction / 4294967296.0, c.altitude, 1e-6);
    EXPECT_NEAR(units::headingFromRaw(v.heading), c.heading, 1e-4);
    EXPECT_NEAR(units::bankFromRaw(v.bank), c.bank, 1e-6);
    EXPECT_NEAR(units::groundSpeedFromRaw(v.groundSpeed), c.speed, 1e-4);
    EXPECT_EQ(v.onGround, c.onGround ? 1 : 0);
    // The server serves token 65 cut toward zero and token 2 / 256 rounded.
    const auto rate = static_cast<std::int32_t>(tessel::truncate(v.verticalSpeedToken));
    // The tolerance is half a raw step of 1/256, so the token must be rounded before the server
    // cuts it. 14.96 * 256 = 3829.76 has to arrive as 3830; 3829 would be off by 0.003, more than
    // 1/512.
    EXPECT_NEAR(units::verticalSpeedFromRaw(rate), c.rate, 1.0 / 512);
    // 0.00390625 is 1/256, the unit of the ground token.
    EXPECT_EQ(tessel::roundToInt(v.groundElevationToken * 0.00390625), std::lround(c.ground));
  }
}

TEST(HostFlightValues, ATouchdownReadsAsAVerticalSpeedBelowTheDirectorsLimit) {
  AircraftState s;
  s.verticalSpeed = 0.04;
  // 0.04 * 256 = 10.24 gives 10, and -0.046 * 256 = -11.776 gives -12: rounded to the nearest, not
  // cut to -11. Read back, -12 / 256 is about -0.047, still within the 0.05 that the landing
  // checks use.
  EXPECT_EQ(tessel::truncate(encodeFlightState(s).verticalSpeedToken), 10);
  s.verticalSpeed = -0.046;
  EXPECT_EQ(tessel::truncate(encodeFlightState(s).verticalSpeedToken), -12);
}

TEST(HostFlightValues, CameraRoundTripsThroughTheDirectorsEncoding) {
  const CameraPosition p{47.25, 11.36, 591};
  CameraRaw raw;
  raw.latitude = units::rawFromLatitude(p.latitude);
  raw.longitude = units::rawFromLongitude(p.longitude);
  raw.altitude = 591;
  const CameraPosition back = decodeCamera(raw);
  EXPECT_NEAR(back.latitude, p.latitude, 1e-12);
  EXPECT_NEAR(back.longitude, p.longitude, 1e-12);
  EXPECT_EQ(back.altitude, 591);
  // Equality is exact here: the host's encoder must give the same raw values as the units
  // functions, bit for bit, or an unmoved camera could look changed.
  EXPECT_EQ(encodeCamera(p), raw);
}

// The player: parked until the camera first moves, then the script in real time, then "end".
TEST(FlightPlayer, WaitsForTheFirstCameraWriteThenPlaysAndEnds) {
  FlightPlayer player(FlightVariant::Quick);
  CameraRaw camera;
  camera.altitude = 583;
  // The first tick only takes the camera as the reference for later comparisons. The trace line
  // ends in the change flag and a newline, so the flag is the last character but one.
  FlightPlayer::Tick tick = player.tick(0.0, camera);
  EXPECT_NE(tick.trace.find(",waiting,"), std::string::npos) << tick.trace;
  EXPECT_EQ(tick.trace.back(), '\n');
  EXPECT_EQ(tick.trace[tick.trace.size() - 2], '0');  // the first look is no change
  tick = player.tick(3.0, camera);
  EXPECT_NE(tick.trace.find(",waiting,"), std::string::npos);
  EXPECT_EQ(tick.state.groundSpeed, 0);

  camera.altitude = 591;  // the director places its first camera
  tick = player.tick(3.1, camera);
  // Script time starts at the tick that saw the change: 3.100 on the player's clock is 0.000 in
  // the script. The times further down are therefore counted from 3.1.
  EXPECT_EQ(tick.trace.rfind("3.100,0.000,parked,", 0), 0u) << tick.trace;
  EXPECT_EQ(tick.trace[tick.trace.size() - 2], '1');
  tick = player.tick(3.2, camera);
  // The flag compares with the tick before, so it falls back to 0 once the camera rests.
  EXPECT_EQ(tick.trace[tick.trace.size() - 2], '0');

  const double end = player.script().duration();
  tick = player.tick(3.1 + end / 2, camera);
  EXPECT_FALSE(player.finished());
  EXPECT_FALSE(tick.state.onGround);
  // The first tick past the duration writes the end mark; ticks after it still return a state but
  // no trace.
  tick = player.tick(3.1 + end + 0.05, camera);
  EXPECT_TRUE(player.finished());
  EXPECT_NE(tick.trace.find("\nend\n"), std::string::npos) << tick.trace;
  tick = player.tick(3.1 + end + 0.2, camera);
  EXPECT_TRUE(tick.trace.empty());
  EXPECT_TRUE(tick.state.onGround);

  // Every line has the header's number of columns.
  const std::string header = FlightPlayer::traceHeader();
  FlightPlayer fresh(FlightVariant::Full);
  const std::string line = fresh.tick(0, camera).trace;
  // Commas are counted, so a column added to the line but not to the header, or the reverse, fails
  // here.
  EXPECT_EQ(std::count(line.begin(), line.end(), ','),
            std::count(header.begin(), header.end(), ','));
}

TEST(FlightOptions, BothOrNeither) {
  struct Case {
    std::vector<std::string> args;
    bool ok, enabled;
    FlightVariant variant;
    std::string trace;
  };
  // The two options may come in either order and other arguments are passed over. One without the
  // other, an unknown variant or a missing value is an error.
  const Case cases[] = {
      {{}, true, false, FlightVariant::Quick, ""},
      {{"-other"}, true, false, FlightVariant::Quick, ""},
      {{"--flight", "full", "--trace", "C:\\out\\t.csv"},
       true,
       true,
       FlightVariant::Full,
       "C:\\out\\t.csv"},
      {{"--trace", "t.csv", "--flight", "quick"}, true, true, FlightVariant::Quick, "t.csv"},
      {{"--flight", "quick"}, false, false, FlightVariant::Quick, ""},
      {{"--trace", "t.csv"}, false, false, FlightVariant::Quick, ""},
      {{"--flight", "slow", "--trace", "t.csv"}, false, false, FlightVariant::Quick, ""},
      {{"--flight", "quick", "--trace"}, false, false, FlightVariant::Quick, ""},
  };
  for (const Case& c : cases) {
    FlightOptions options;
    std::string error;
    EXPECT_EQ(parseFlightOptions(c.args, options, error), c.ok) << c.args.size();
    // The error text is set exactly when parsing fails.
    EXPECT_EQ(error.empty(), c.ok) << error;
    if (!c.ok) continue;
    EXPECT_EQ(options.enabled, c.enabled);
    EXPECT_EQ(options.tracePath, c.trace);
    // The variant counts only when the flight is enabled, so the Quick listed in the cases without
    // options is not compared.
    if (c.enabled) {
      EXPECT_EQ(options.variant, c.variant);
    }
  }
}

}  // namespace
}  // namespace simhost
