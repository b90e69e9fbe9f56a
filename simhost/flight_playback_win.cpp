/*
 * Connects the flight player to host memory through a thread timer. Starting opens the trace,
 * writes the parked state and the first camera into the host, then sets the timer. Each tick reads
 * the camera, passes it with the elapsed seconds to the player, and writes back the state and any
 * trace text. The shared thePlayback pointer leads the timer callback to its instance and limits
 * the process to one playback.
 */
#include "simhost/flight_playback_win.h"

namespace simhost {

namespace {

constexpr UINT kTickMs = 100;
// A timer callback has no context argument, so the instance is found here. Null when nothing
// plays.
FlightPlayback* thePlayback = nullptr;

}  // namespace

// Encodes the whole state first, then stores each value at its place with a fixed integer width.
// Ground elevation and vertical speed go out as tokens instead.
void showFlightState(Host& host, const AircraftState& state) {
  const HostFlightValues v = encodeFlightState(state);
  host.setDataAt<std::int64_t>(place::kLatitude, v.latitude);
  host.setDataAt<std::int64_t>(place::kLongitude, v.longitude);
  host.setDataAt<std::uint32_t>(place::kAltitudeFraction, v.altitudeFraction);
  host.setDataAt<std::int32_t>(place::kAltitude, v.altitude);
  host.setDataAt<std::int32_t>(place::kBank, v.bank);
  host.setDataAt<std::uint32_t>(place::kHeading, v.heading);
  host.setDataAt<std::int16_t>(place::kOnGround, v.onGround);
  host.setDataAt<std::int32_t>(place::kGroundSpeed, v.groundSpeed);
  host.setDataAt<std::int32_t>(place::kTurnSpeed, v.turnSpeed);
  host.setTokenDouble(token::kGroundElevation, v.groundElevationToken);
  host.setTokenDouble(token::kVerticalSpeed, v.verticalSpeedToken);
}

CameraRaw cameraInHost(const Host& host) {
  CameraRaw c;
  c.latitude = host.dataAt<std::int64_t>(place::kCameraLatitude);
  c.longitude = host.dataAt<std::int64_t>(place::kCameraLongitude);
  c.fineAltitude = host.dataAt<std::uint32_t>(place::kCameraFineAltitude);
  c.altitude = host.dataAt<std::int32_t>(place::kCameraAltitude);
  return c;
}

// Uses the same four places and widths as cameraInHost, so a camera written here reads back with
// identical raw values.
void setCameraInHost(Host& host, const CameraRaw& camera) {
  host.setDataAt<std::int64_t>(place::kCameraLatitude, camera.latitude);
  host.setDataAt<std::int64_t>(place::kCameraLongitude, camera.longitude);
  host.setDataAt<std::uint32_t>(place::kCameraFineAltitude, camera.fineAltitude);
  host.setDataAt<std::int32_t>(place::kCameraAltitude, camera.altitude);
}

FlightPlayback::FlightPlayback(Host& host, FlightVariant variant, std::string tracePath)
    : host_(host), player_(variant), tracePath_(std::move(tracePath)) {}

FlightPlayback::~FlightPlayback() {
  if (timer_ != 0) KillTimer(nullptr, timer_);
  if (trace_ != nullptr) std::fclose(trace_);
  // An instance refused by start must not clear the pointer of the one that is playing.
  if (thePlayback == this) thePlayback = nullptr;
}

bool FlightPlayback::start(std::string& error) {
  if (thePlayback != nullptr) {
    error = "a flight is already playing";
    return false;
  }
  // Replaces an existing trace, and binary mode keeps the line ends as plain \n.
  trace_ = std::fopen(tracePath_.c_str(), "wb");
  if (trace_ == nullptr) {
    error = "cannot create the trace file " + tracePath_;
    return false;
  }
  std::fputs(FlightPlayer::traceHeader(), trace_);
  std::fflush(trace_);
  const AircraftState parked = player_.script().stateAt(0);
  showFlightState(host_, parked);
  // The camera starts a few metres above the parked aircraft, until a client moves it.
  setCameraInHost(host_, encodeCamera({parked.latitude, parked.longitude, parked.altitude + 3}));
  thePlayback = this;
  startMs_ = GetTickCount();
  // Without a window, Windows chooses the timer id and returns it; KillTimer needs that value.
  // Ticks arrive only while this thread dispatches messages.
  timer_ = SetTimer(nullptr, 0, kTickMs, &FlightPlayback::onTimer);
  if (timer_ == 0) {
    error = "cannot start the flight's timer";
    return false;
  }
  return true;
}

void __stdcall FlightPlayback::onTimer(HWND, UINT, UINT_PTR, DWORD) {
  if (thePlayback != nullptr) thePlayback->tick();
}

void FlightPlayback::tick() {
  // The difference is cut to 32 bits before the division, so a wrapped tick count still gives the
  // right seconds: 2500 ms becomes 2.5.
  const double now = static_cast<double>(static_cast<DWORD>(GetTickCount() - startMs_)) / 1000.0;
  const FlightPlayer::Tick t = player_.tick(now, cameraInHost(host_));
  showFlightState(host_, t.state);
  if (!t.trace.empty()) {
    std::fputs(t.trace.c_str(), trace_);
    // Flushed at each tick so that the lines can be read while the flight still plays.
    std::fflush(trace_);
  }
  if (player_.finished()) {
    // The host keeps the last state shown; the trace file stays open until destruction.
    KillTimer(nullptr, timer_);
    timer_ = 0;
  }
}

}  // namespace simhost
