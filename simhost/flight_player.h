// Plays the scripted flight in the stand-in, one tick at a time: the aircraft stays parked until
// a client first moves the outside camera, then the script runs in real time. Each tick gives
// the state to show and the trace line to append.
#pragma once

#include <string>
#include <vector>

#include "simhost/flight_script.h"
#include "simhost/flight_values.h"

namespace simhost {

// fs9.exe's "--flight VARIANT --trace PATH": both or neither. Other arguments are left alone.
struct FlightOptions {
  bool enabled = false;
  FlightVariant variant = FlightVariant::Quick;
  std::string tracePath;
};
// False, with a one-line reason, when the flight options are incomplete or unknown.
bool parseFlightOptions(const std::vector<std::string>& args, FlightOptions& options,
                        std::string& error);

class FlightPlayer {
 public:
  explicit FlightPlayer(FlightVariant variant) : script_(variant) {}

  struct Tick {
    AircraftState state;  // what the host shows from this tick on
    std::string trace;    // text to append to the trace: one line, "end" after the last, or none
  };
  // `now`: seconds since the playback began; `camera`: the camera as host memory holds it.
  Tick tick(double now, const CameraRaw& camera);
  bool finished() const { return endWritten_; }
  const FlightScript& script() const { return script_; }

  // The first line of a trace: the column names.
  static const char* traceHeader();

 private:
  FlightScript script_;
  bool seenCamera_ = false;
  CameraRaw firstCamera_;
  CameraRaw lastCamera_;
  bool started_ = false;
  double startTime_ = 0;
  bool endWritten_ = false;
};

}  // namespace simhost
