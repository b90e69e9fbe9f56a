// Wall time of the director's view ticks against Tessel inside the stand-in host: one fly-by
// tick that places the camera anew (its eight sessions) and one airport tick that leaves the
// camera where it is (four sessions). Each tick has 500 ms; the figure to watch is the share.
// Every tick is checked; the run fails unless all did their work.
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
  const double west = westMetres * units::kDegreesPerMetre / std::cos(units::radians(kLatitude));
  simhost::setCameraInHost(host, simhost::encodeCamera({kLatitude, kLongitude - west, 0}));
}

struct TickFigures {
  double microseconds = 0;  // per tick
  int succeeded = 0;
};

// Each tick is checked after its time is taken: only ticks that did their work count.
template <typename Prepare, typename Tick, typename Succeeded>
TickFigures timeTicks(int ticks, Prepare prepare, Tick tick, Succeeded succeeded) {
  using Clock = std::chrono::steady_clock;
  TickFigures figures;
  double seconds = 0;
  for (int i = 0; i < ticks; ++i) {
    prepare();
    const auto start = Clock::now();
    tick();
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    figures.succeeded += succeeded() ? 1 : 0;
  }
  figures.microseconds = seconds / ticks * 1e6;
  return figures;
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

  // A tick did its work when the link answered and the director neither lost the link (the
  // connect probe, Timer5, would take over) nor began to shut down.
  const auto linkHeld = [&] {
    return d.link.linkResult == 0 && !d.camera.shutdownPending &&
           !d.timerEnabled(director::TimerId::Timer5);
  };

  showAircraft(host, 1400);
  simhost::CameraRaw placed{};
  const TickFigures flyBy = timeTicks(
      kTicks,
      [&] {
        placeCamera(host, 1000);
        placed = simhost::cameraInHost(host);
      },
      [&] { camera.onTimer(director::TimerId::Timer2); },
      [&] { return linkHeld() && !(simhost::cameraInHost(host) == placed); });

  showAircraft(host, 0);
  const TickFigures airport = timeTicks(
      kTicks,
      [&] {
        placeCamera(host, 0);
        placed = simhost::cameraInHost(host);
      },
      [&] { camera.onTimer(director::TimerId::Timer1); },
      [&] { return linkHeld() && simhost::cameraInHost(host) == placed; });

  std::printf(
      "fly-by tick with a new placement (8 sessions): %.1f us = %.2f %% of 500 ms; %d of %d "
      "ticks placed the camera\n",
      flyBy.microseconds, flyBy.microseconds / 5000, flyBy.succeeded, kTicks);
  std::printf(
      "airport tick without a placement (4 sessions):  %.1f us = %.2f %% of 500 ms; %d of %d "
      "ticks held the link and left the camera\n",
      airport.microseconds, airport.microseconds / 5000, airport.succeeded, kTicks);
  if (flyBy.succeeded != kTicks || airport.succeeded != kTicks) {
    std::fprintf(stderr, "some ticks failed (last link result %d)\n", d.link.linkResult);
    return 1;
  }
  return 0;
}
