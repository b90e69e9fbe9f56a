// The whole system end to end under Wine: the quick circuit of the demo, flown by the stand-in
// with Tessel, Quillbar and glimra loaded and Skyvane directing the camera.
#include <gtest/gtest.h>

#include <windows.h>

#include "demo/demo_flight_win.h"

namespace demo {
namespace {

std::string besideThisProgram(const std::string& name) {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of("\\/") + 1) + name;
}

TEST(DemoFlight, TheQuickCircuitGoesThroughEveryViewWithEveryPlacementInItsGeometry) {
  DemoOptions options;
  options.variant = simhost::FlightVariant::Quick;
  options.reportFolder = besideThisProgram("demo-report-quick");
  options.runName = "flight-quick";
  const DemoResult result = runDemoFlight(options);
  for (const std::string& problem : result.problems) ADD_FAILURE() << problem;
  EXPECT_TRUE(result.analysis.complete) << result.analysis.sequence;
  EXPECT_GT(result.analysis.placements.size(), 5u);
  EXPECT_TRUE(result.trace.ended);
}

}  // namespace
}  // namespace demo
