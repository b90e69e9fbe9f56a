// The stand-in's scripted flights flown through the director on the fake clock: every 100 ms the
// host shows the script's state, and the director's timers tick as they would. A flight without
// jumps gives the very placements it gives with the jump rule switched off; a flight slewed or
// moved onto the final ends with the approach camera beside the real touchdown point.
#include <cstdio>
#include <limits>

#include "director/tests/director_rig.h"
#include "simhost/flight_script.h"
#include "simhost/flight_values.h"

namespace director::testing {
namespace {

using simhost::AircraftState;
using simhost::FlightScript;
using simhost::FlightVariant;

constexpr double kNoJumpRule = std::numeric_limits<double>::infinity();

struct Write {
  std::size_t tick;  // timers fired before it
  std::int64_t latitude, longitude;
  std::int32_t altitude;
  bool operator==(const Write&) const = default;
};

// Where the approach camera stood when the watch saw the touchdown, from the real touchdown
// point: along the heading there and to its right.
struct AtTouchdown {
  bool seen = false;
  double distance = 0, along = 0, right = 0;
};

struct Flown {
  std::vector<Write> writes;
  AtTouchdown touchdown;
};

// One director and its fake host for one flight.
class FlightRig : public DirectorRig {
 public:
  FlightRig() {
    host.title = "Microsoft Flight Simulator 2004 - A Century of Flight";
    director.active.approachRunwayDistance = 150;
  }
  void TestBody() override {}

  void show(const AircraftState& s) {
    const simhost::HostFlightValues v = simhost::encodeFlightState(s);
    link.set<std::int64_t>(units::offset::kAircraftLatitude, v.latitude);
    link.set<std::int64_t>(units::offset::kAircraftLongitude, v.longitude);
    link.set<std::int32_t>(units::offset::kAircraftAltitude, v.altitude);
    link.set<std::int32_t>(units::offset::kBank, v.bank);
    link.set<std::uint32_t>(units::offset::kHeading, v.heading);
    link.set<std::int32_t>(units::offset::kGroundSpeed, v.groundSpeed);
    link.set<std::int32_t>(units::offset::kTurnSpeed, v.turnSpeed);
    link.set<std::int16_t>(units::offset::kOnGround, v.onGround);
    // What the server serves from the stand-in's token values.
    link.set<std::int16_t>(units::offset::kGroundAltitude,
                           static_cast<std::int16_t>(std::lround(s.groundElevation)));
    link.set<std::int32_t>(units::offset::kVerticalSpeed,
                           static_cast<std::int32_t>(std::lround(s.verticalSpeed * 256)));
  }

  // The first state on the ground after the flight left it.
  static AircraftState realTouchdown(const FlightScript& script) {
    bool flown = false;
    for (double t = 0; t <= script.duration(); t += 0.02) {
      const AircraftState s = script.stateAt(t);
      if (!s.onGround) flown = true;
      if (flown && s.onGround) return s;
    }
    ADD_FAILURE() << "the script never lands";
    return {};
  }

  Flown fly(FlightVariant variant, double jumpMargin) {
    director.jumpMargin = jumpMargin;
    const FlightScript script(variant);
    const AircraftState landed = realTouchdown(script);
    Flown flown;
    std::size_t sessionsSeen = 0;
    show(script.stateAt(0));
    director.startViews();
    for (double t = 0; t <= script.duration(); t += 0.1) {
      show(script.stateAt(t));
      timers.run(director, 100);
      for (; sessionsSeen < link.sessions.size(); ++sessionsSeen) {
        for (const FakeLink::Access& access : link.sessions[sessionsSeen].accesses) {
          if (access.kind != LinkRecord::Kind::Write ||
              access.offset != units::offset::kCameraLatitude) {
            continue;
          }
          flown.writes.push_back(
              {timers.fired.size(), link.get<std::int64_t>(units::offset::kCameraLatitude),
               link.get<std::int64_t>(units::offset::kCameraLongitude), cameraAltitudeInHost()});
        }
      }
      if (!flown.touchdown.seen && timers.running() == std::vector<TimerId>{TimerId::Timer4}) {
        flown.touchdown = cameraFrom(landed);
      }
    }
    return flown;
  }

 private:
  AtTouchdown cameraFrom(const AircraftState& point) const {
    const double latitude =
        units::latitudeFromRaw(link.get<std::int64_t>(units::offset::kCameraLatitude));
    const double longitude =
        units::longitudeFromRaw(link.get<std::int64_t>(units::offset::kCameraLongitude));
    const double north = (latitude - point.latitude) / units::kDegreesPerMetre;
    const double east = (longitude - point.longitude) / units::kDegreesPerMetre *
                        std::cos(units::radians(point.latitude));
    const double heading = units::radians(point.heading);
    AtTouchdown at;
    at.seen = true;
    at.distance = std::hypot(north, east);
    at.along = north * std::cos(heading) + east * std::sin(heading);
    at.right = east * std::cos(heading) - north * std::sin(heading);
    return at;
  }
};

TEST(ScriptedFlight, WithoutJumpsThePlacementsAreThoseOfTheDirectorWithoutTheJumpRule) {
  for (const FlightVariant variant : {FlightVariant::Quick, FlightVariant::Full}) {
    SCOPED_TRACE(simhost::flightVariantName(variant));
    FlightRig ruled, unruled;
    const Flown withRule = ruled.fly(variant, kJumpMargin);
    const Flown withoutRule = unruled.fly(variant, kNoJumpRule);
    EXPECT_GT(withRule.writes.size(), 5u);
    EXPECT_TRUE(withRule.touchdown.seen);
    EXPECT_EQ(withRule.writes, withoutRule.writes);
  }
}

TEST(ScriptedFlight, SlewedOrMovedOntoTheFinalTheApproachCameraStandsBesideTheTouchdown) {
  for (const FlightVariant variant : {FlightVariant::SlewedFinal, FlightVariant::MovedFinal}) {
    SCOPED_TRACE(simhost::flightVariantName(variant));
    FlightRig ruled, unruled;
    const AtTouchdown after = ruled.fly(variant, kJumpMargin).touchdown;
    const AtTouchdown before = unruled.fly(variant, kNoJumpRule).touchdown;
    ASSERT_TRUE(after.seen && before.seen);
    std::printf(
        "%s: camera from the touchdown point without the jump rule %.0f m, with it %.0f m "
        "(%.0f m along, %.0f m to the right)\n",
        simhost::flightVariantName(variant), before.distance, after.distance, after.along,
        after.right);
    // Without the rule the camera stands where the old flight's anchors put it.
    EXPECT_GT(before.distance, 3000);
    EXPECT_LT(std::fabs(after.along), 300);
    EXPECT_NEAR(after.right, 150, 30);
  }
}

}  // namespace
}  // namespace director::testing
