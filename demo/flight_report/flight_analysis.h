// The demo flight's trace as the stand-in wrote it, and what the director did in it: every
// camera placement classified by the geometry of the default camera set and the aircraft's
// height, and the timeline of views from the first connection to the end.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace flightreport {

struct TraceTick {
  double time = 0;        // seconds since the trace began
  double scriptTime = 0;  // seconds since the flight began (0 while waiting)
  std::string phase;
  double latitude = 0, longitude = 0;  // degrees
  double altitude = 0, ground = 0;     // metres above sea level
  bool onGround = false;
  double groundSpeed = 0, verticalSpeed = 0;  // metres per second
  double heading = 0, bank = 0;               // degrees
  double cameraLatitude = 0, cameraLongitude = 0, cameraAltitude = 0;
  bool cameraChanged = false;
  double height() const { return altitude - ground; }
};

struct Trace {
  std::vector<TraceTick> ticks;
  bool ended = false;  // the closing "end" line was there
};

// Reads the CSV (header line, one line per tick, "end"); false with a one-line reason.
bool parseTrace(std::istream& in, Trace& trace, std::string& error);

// The default camera set (set 1) as far as the views' geometry needs it.
struct CameraSetGeometry {
  double airportDistance = 300, airportAngle = 20, airportCameraHeight = 10;
  double flyByStartHeight = 80, flyByDistance = 400, flyByAngle = 20, flyByCameraHeight = 10;
  double bankReaction = 5;
  double approachStartHeight = 50, approachRunwayDistance = 0, approachCameraHeight = 0;
  double touchdownOffset = 100, touchdownHoldTime = 5;
};

enum class View { Connecting, Airport, FlyBy, Approach, Hold, Unknown };
const char* viewName(View view);

struct Placement {
  std::size_t tick = 0;  // index into the trace
  View view = View::Unknown;
  double distance = 0;      // metres from the aircraft to the camera
  double cameraHeight = 0;  // metres above the ground
};
Placement classifyPlacement(const Trace& trace, std::size_t tick, const CameraSetGeometry& set);

struct Segment {
  View view = View::Connecting;
  double start = 0, end = 0;  // seconds since the trace began
  int placements = 0;
};

// The aircraft taken elsewhere between two ticks (slewed, a flight loaded), by the director's
// own rule: the view running then starts afresh.
struct Jump {
  double time = 0;      // seconds since the trace began, of the first tick at the new place
  double distance = 0;  // metres
};

struct Analysis {
  std::vector<Placement> placements;
  std::vector<Segment> timeline;
  std::vector<Jump> jumps;
  bool complete = false;  // Airport, Fly-by, Approach, Hold, Airport seen in this order
  std::string sequence;   // "Connecting > Airport > ..."
};
Analysis analyse(const Trace& trace, const CameraSetGeometry& set);

// Follows a growing trace and gives one line for each change of view as it shows: the time, the
// view and the height above ground where it began.
class ViewChangeLines {
 public:
  explicit ViewChangeLines(const CameraSetGeometry& set) : set_(set) {}
  // The lines of the changes that the trace shows since the last call.
  std::vector<std::string> update(const Trace& trace);

 private:
  CameraSetGeometry set_;
  std::size_t reported_ = 0;
};

}  // namespace flightreport
