// The scripted flight inside the stand-in: the aircraft's state written where the link server
// finds it, the camera read back, and fs9.exe's timed playback with its trace file.
#pragma once

#include <cstdio>
#include <string>

#include "simhost/flight_player.h"
#include "simhost/host.h"

namespace simhost {

void showFlightState(Host& host, const AircraftState& state);
CameraRaw cameraInHost(const Host& host);
void setCameraInHost(Host& host, const CameraRaw& camera);

// Plays the script on a 100 ms timer of the calling thread and appends the trace; the host's
// message loop drives it. One at a time per process.
class FlightPlayback {
 public:
  FlightPlayback(Host& host, FlightVariant variant, std::string tracePath);
  ~FlightPlayback();
  FlightPlayback(const FlightPlayback&) = delete;
  FlightPlayback& operator=(const FlightPlayback&) = delete;

  // Parks the aircraft, puts the camera beside it and starts the timer; false (with the reason
  // in `error`) when the trace cannot be created.
  bool start(std::string& error);

 private:
  static void __stdcall onTimer(HWND window, UINT message, UINT_PTR id, DWORD time);
  void tick();

  Host& host_;
  FlightPlayer player_;
  std::string tracePath_;
  std::FILE* trace_ = nullptr;
  UINT_PTR timer_ = 0;
  DWORD startMs_ = 0;  // differences stay right across the 49-day wrap
};

}  // namespace simhost
