// The whole system end to end under Wine: the quick circuit of the demo, flown by the stand-in
// with Tessel, Quillbar and glimra loaded and Skyvane directing the camera.
#include <gtest/gtest.h>

#include <windows.h>

#include "demo/demo_flight_win.h"
#include "driver/program_driver_win.h"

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

}  // namespace
}  // namespace demo
