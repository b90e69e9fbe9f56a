#include "simhost/flight_player.h"

#include <cstdio>

namespace simhost {

bool parseFlightOptions(const std::vector<std::string>& args, FlightOptions& options,
                        std::string& error) {
  options = FlightOptions{};
  bool haveFlight = false, haveTrace = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool flight = args[i] == "--flight", trace = args[i] == "--trace";
    if (!flight && !trace) continue;
    if (i + 1 >= args.size()) {
      error = args[i] + " needs a value";
      return false;
    }
    const std::string& value = args[++i];
    if (flight) {
      if (!parseFlightVariant(value, options.variant)) {
        error = "--flight takes quick, full, slewed-final or moved-final, not \"" + value + "\"";
        return false;
      }
      haveFlight = true;
    } else {
      options.tracePath = value;
      haveTrace = true;
    }
  }
  if (haveFlight != haveTrace) {
    error = haveFlight ? "--flight needs --trace PATH" : "--trace needs --flight VARIANT";
    return false;
  }
  options.enabled = haveFlight;
  return true;
}

const char* FlightPlayer::traceHeader() {
  return "time_s,script_s,phase,latitude_deg,longitude_deg,altitude_m,ground_m,on_ground,"
         "ground_speed_mps,vertical_speed_mps,heading_deg,bank_deg,camera_latitude_deg,"
         "camera_longitude_deg,camera_altitude_m,camera_changed\n";
}

FlightPlayer::Tick FlightPlayer::tick(double now, const CameraRaw& camera) {
  Tick result;
  // Later ticks keep giving the final state with an empty trace, so "end" is written once.
  if (endWritten_) {
    result.state = script_.stateAt(script_.duration());
    return result;
  }
  if (!seenCamera_) {
    seenCamera_ = true;
    firstCamera_ = camera;
    lastCamera_ = camera;
  }
  // Two comparisons on raw values: against the previous tick for the camera_changed column,
  // against the first tick for the start. The first tick sets both, so it never starts the script.
  const bool changed = !(camera == lastCamera_);
  lastCamera_ = camera;
  if (!started_ && !(camera == firstCamera_)) {
    started_ = true;
    startTime_ = now;
  }
  // If the camera first differs at 5.0 s, that tick has script time 0 and a tick at 5.1 s has 0.1.
  const double scriptTime = started_ ? now - startTime_ : 0;
  result.state = script_.stateAt(scriptTime);
  const AircraftState& s = result.state;
  const CameraPosition c = decodeCamera(camera);
  char line[512];
  // The values must keep the order of the columns in traceHeader.
  std::snprintf(line, sizeof line,
                "%.3f,%.3f,%s,%.8f,%.8f,%.2f,%.2f,%d,%.3f,%.3f,%.3f,%.3f,%.8f,%.8f,%.0f,%d\n", now,
                scriptTime, started_ ? script_.phaseAt(scriptTime).c_str() : "waiting", s.latitude,
                s.longitude, s.altitude, s.groundElevation, s.onGround ? 1 : 0, s.groundSpeed,
                s.verticalSpeed, s.heading, s.bank, c.latitude, c.longitude, c.altitude,
                changed ? 1 : 0);
  result.trace = line;
  // stateAt clamps to the duration, so a late last tick still shows the final sample. Setting
  // endWritten_ makes finished() true, which stops the playback timer.
  if (started_ && scriptTime >= script_.duration()) {
    result.trace += "end\n";
    endWritten_ = true;
  }
  return result;
}

}  // namespace simhost
