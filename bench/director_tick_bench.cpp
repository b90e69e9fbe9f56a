// Wall time of the director's view ticks against Tessel inside the stand-in host: one fly-by
// tick that places the camera anew (its eight sessions) and one airport tick that leaves the
// camera where it is (four sessions). Each tick has 500 ms; the figure to watch is the share.
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "director/geo.h"
#include "director/startup_win.h"
#include "simhost/flight_playback_win.h"
#include "simhost/host.h"

namespace {

constexpr double kLatitude = 47.2603;
constexpr double kLongitude = 11.3439;
constexpr double kGroundMetres = 581;

void showAircraft(simhost::Host& host, double heightAboveGround) {
  simhost::AircraftState aircraft;
  aircraft.latitude = kLatitude;
  aircraft.longitude = kLongitude;
  aircraft.groundElevation = kGroundMetres;
  aircraft.altitude = kGroundMetres + heightAboveGround;
  aircraft.onGround = heightAboveGround == 0;
  aircraft.heading = 90;
  aircraft.groundSpeed = 60;
  aircraft.verticalSpeed = 3;
  simhost::showFlightState(host, aircraft);
}

// The camera `westMetres` west of the aircraft: 1 km makes a fly-by tick place it anew, 0 lets
// an airport tick only read.
void placeCamera(simhost::Host& host, double westMetres) {
  using namespace director;
  const double west = westMetres * kDegreesPerMetre / std::cos(radians(kLatitude));
  simhost::setCameraInHost(host, simhost::encodeCamera({kLatitude, kLongitude - west, 0}));
}

template <typename Prepare, typename Tick>
double microsecondsPerTick(int ticks, Prepare prepare, Tick tick) {
  using Clock = std::chrono::steady_clock;
  double seconds = 0;
  for (int i = 0; i < ticks; ++i) {
    prepare();
    const auto start = Clock::now();
    tick();
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  return seconds / ticks * 1e6;
}

}  // namespace

int main() {
  simhost::Host host;
  CreateDirectoryA("modules", nullptr);
  const std::unique_ptr<simhost::LoadedModule> tessel = host.loadModule("Tessel.dll");
  if (!tessel || !host.bringToFront()) {
    std::fprintf(stderr, "Tessel.dll did not start in the stand-in, or its window stayed behind\n");
    return 1;
  }
  director::Director& d = director::theDirector();
  director::CameraDirector& camera = d.camera;
  constexpr int kTicks = 200;

  showAircraft(host, 1400);
  placeCamera(host, 1000);
  const simhost::CameraRaw before = simhost::cameraInHost(host);
  const double flyBy = microsecondsPerTick(
      kTicks, [&] { placeCamera(host, 1000); }, [&] { camera.onTimer(director::TimerId::Timer2); });
  if (simhost::cameraInHost(host) == before || d.camera.shutdownPending ||
      d.timerEnabled(director::TimerId::Timer5)) {
    std::fprintf(stderr, "the fly-by tick did not place the camera (link result %d)\n",
                 d.link.linkResult);
    return 1;
  }

  showAircraft(host, 0);
  const double airport = microsecondsPerTick(
      kTicks, [&] { placeCamera(host, 0); }, [&] { camera.onTimer(director::TimerId::Timer1); });

  std::printf("fly-by tick with a new placement (8 sessions): %.1f us = %.2f %% of 500 ms\n", flyBy,
              flyBy / 5000);
  std::printf("airport tick without a placement (4 sessions):  %.1f us = %.2f %% of 500 ms\n",
              airport, airport / 5000);
  return 0;
}
