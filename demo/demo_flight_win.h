// The demo flight: the stand-in host with the real modules in a pilot's host folder, Skyvane
// started from it and its button pressed as a user does, the scripted circuit flown, and the
// report written with the director's views, link figures, screenshots and versions.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "demo/flight_report/flight_analysis.h"
#include "simhost/flight_script.h"

namespace demo {

struct DemoOptions {
  simhost::FlightVariant variant = simhost::FlightVariant::Quick;
  std::string reportFolder;  // where report.html and its pictures go
  std::string runName;       // the host folder's name under the program's "runs" folder
  // Called with one line for each change of view during the flight, as it shows in the trace.
  std::function<void(const std::string& line)> viewChanged;
  // Empty: no tesselnet. Else tesselnet runs beside the flight with --listen this, and a picture
  // of its live map is asked for in the cruise (see live_map_win.h); the report shows it.
  std::string liveMapListen;
};

// Sessions of an observer that reads the aircraft's altitude over the link every half second
// during the flight, beside the director.
struct LinkFigures {
  int sessions = 0;
  int refused = 0;
  double meanMs = 0;
  double worstMs = 0;
};

struct DemoResult {
  bool passed = false;
  std::vector<std::string> problems;  // one line each: why the demo did not pass
  flightreport::Trace trace;
  flightreport::Analysis analysis;
  LinkFigures link;
  double seconds = 0;  // the whole run
  std::string reportPath;
};

DemoResult runDemoFlight(const DemoOptions& options);

}  // namespace demo
