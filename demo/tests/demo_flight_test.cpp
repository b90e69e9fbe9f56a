// The whole system end to end under Wine: the quick circuit of the demo and the flights with a
// move, flown by the stand-in with Tessel, Quillbar and glimra loaded and Skyvane directing the
// camera.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "demo/demo_flight_win.h"
#include "driver/program_driver_win.h"
#include "units/host_units.h"

namespace demo {
namespace {

TEST(DemoFlight, TheQuickCircuitGoesThroughEveryViewWithEveryPlacementInItsGeometry) {
  DemoOptions options;
  options.variant = simhost::FlightVariant::Quick;
  options.reportFolder = program_driver::besideThisProgram("demo-report-quick");
  options.runName = "flight-quick";
  const DemoResult result = runDemoFlight(options);
  for (const std::string& problem : result.problems) ADD_FAILURE() << problem;
  EXPECT_TRUE(result.analysis.complete) << result.analysis.sequence;
  EXPECT_GT(result.analysis.placements.size(), 5u);
  EXPECT_TRUE(result.trace.ended);
}

// Slewed from the cruise onto a short final, or moved 15 km on the final: the report shows the
// jump, and when the aircraft touches down the approach camera stands beside the touchdown point,
// on the final's line as the default set's sideways distance of 0 m puts it.
TEST(DemoFlight, AfterAJumpOntoTheFinalTheApproachCameraStandsBesideTheTouchdown) {
  for (const simhost::FlightVariant variant :
       {simhost::FlightVariant::SlewedFinal, simhost::FlightVariant::MovedFinal}) {
    const std::string name = simhost::flightVariantName(variant);
    SCOPED_TRACE(name);
    DemoOptions options;
    options.variant = variant;
    options.reportFolder = program_driver::besideThisProgram("demo-report-" + name);
    options.runName = "flight-" + name;
    const DemoResult result = runDemoFlight(options);
    for (const std::string& problem : result.problems) ADD_FAILURE() << problem;
    EXPECT_TRUE(result.analysis.complete) << result.analysis.sequence;
    ASSERT_EQ(result.analysis.jumps.size(), 1u);
    const double jumped = result.analysis.jumps[0].time;
    const auto& ticks = result.trace.ticks;
    const auto touchdown = std::find_if(
        ticks.begin(), ticks.end(), [&](const auto& t) { return t.time > jumped && t.onGround; });
    ASSERT_NE(touchdown, ticks.end()) << "no touchdown after the jump";
    // Metres of the camera from the aircraft on the ground, along its heading and to its right.
    const double north =
        (touchdown->cameraLatitude - touchdown->latitude) / units::kDegreesPerMetre;
    const double east = (touchdown->cameraLongitude - touchdown->longitude) /
                        units::kDegreesPerMetre * std::cos(units::radians(touchdown->latitude));
    const double heading = units::radians(touchdown->heading);
    const double along = north * std::cos(heading) + east * std::sin(heading);
    const double right = east * std::cos(heading) - north * std::sin(heading);
    std::printf(
        "%s: the approach camera at the touchdown %.0f m from it, %.0f m along, %.0f m to "
        "the right\n",
        name.c_str(), std::hypot(north, east), along, right);
    EXPECT_LT(std::fabs(along), 400);
    EXPECT_LT(std::fabs(right), 50);
  }
}

}  // namespace
}  // namespace demo
