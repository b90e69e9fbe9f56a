// skyvane_demo: flies the demo circuit with Skyvane directing the camera in the stand-in host
// and writes the report.
//   skyvane_demo [quick|full] REPORT_FOLDER
// Exit 0 when the director went through every view and every module started; 1 otherwise,
// with the reasons; 2 for wrong arguments.
#include <cstdio>
#include <string>

#include "demo/demo_flight_win.h"

int main(int argc, char** argv) {
  demo::DemoOptions options;
  if (argc != 3 || !simhost::parseFlightVariant(argv[1], options.variant)) {
    std::fprintf(stderr, "usage: skyvane_demo quick|full REPORT_FOLDER\n");
    return 2;
  }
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
