// skyvane_demo: flies the demo circuit with Skyvane directing the camera in the stand-in host
// and writes the report.
//   skyvane_demo quick|full|slewed-final|moved-final REPORT_FOLDER [--live-map ADDRESS:PORT]
// --live-map runs tesselnet beside the flight, listening there, and waits for a picture of its
// live map (see demo/live_map_win.h).
// Exit 0 when the director went through every view and every module started; 1 otherwise,
// with the reasons; 2 for wrong arguments.
#include <cstdio>
#include <string>

#include "demo/demo_flight_win.h"

int main(int argc, char** argv) {
  demo::DemoOptions options;
  const bool liveMap = argc == 5 && std::string(argv[3]) == "--live-map";
  if ((argc != 3 && !liveMap) || !simhost::parseFlightVariant(argv[1], options.variant)) {
    std::fprintf(stderr,
                 "usage: skyvane_demo quick|full|slewed-final|moved-final REPORT_FOLDER "
                 "[--live-map ADDRESS:PORT]\n");
    return 2;
  }
  if (liveMap) options.liveMapListen = argv[4];
  options.reportFolder = argv[2];
  options.runName = std::string("demo-") + argv[1];
  options.viewChanged = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  std::printf("skyvane_demo: flying the %s circuit; this takes a few minutes\n", argv[1]);
  std::fflush(stdout);
  const demo::DemoResult result = demo::runDemoFlight(options);
  std::printf("views: %s\n", result.analysis.sequence.c_str());
  std::printf("link: %d observer sessions, mean %.2f ms, worst %.2f ms, %d refused\n",
              result.link.sessions, result.link.meanMs, result.link.worstMs, result.link.refused);
  std::printf("demo took %.0f s; report: %s\n", result.seconds, result.reportPath.c_str());
  for (const std::string& problem : result.problems) {
    std::fprintf(stderr, "skyvane_demo: %s\n", problem.c_str());
  }
  return result.passed ? 0 : 1;
}
