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
#include "simhost/host.h"

namespace {

// Where the stand-in keeps the values that Tessel serves at these offsets.
constexpr std::uint32_t kHostMemory = 0x3000;
constexpr std::uint32_t kGroundToken = 2;
constexpr std::uint32_t kVerticalSpeedToken = 65;

constexpr double kLatitude = 47.2603;
constexpr double kLongitude = 11.3439;
constexpr double kGroundMetres = 581;

void placeAircraft(simhost::Host& host, std::int32_t altitude, bool onGround) {
  using namespace director;
  host.setDataAt<std::int64_t>(kHostMemory + offset::kAircraftLatitude, rawFromLatitude(kLatitude));
  host.setDataAt<std::int64_t>(kHostMemory + offset::kAircraftLongitude,
                               rawFromLongitude(kLongitude));
  host.setDataAt<std::int32_t>(kHostMemory + offset::kAircraftAltitude, altitude);
  host.setDataAt<std::uint32_t>(kHostMemory + offset::kHeading, 0x40000000);  // east
  host.setDataAt<std::int32_t>(kHostMemory + offset::kGroundSpeed, 60 * 65536);
  host.setDataAt<std::int16_t>(kHostMemory + offset::kOnGround, onGround ? 1 : 0);
  host.setTokenDouble(kGroundToken, kGroundMetres * 256);
  host.setTokenDouble(kVerticalSpeedToken, 3 * 256);
}

// The camera 1 km west of the aircraft: far enough that a fly-by tick places it anew.
void cameraBehind(simhost::Host& host) {
  using namespace director;
  const double west = 1000 * kDegreesPerMetre / std::cos(radians(kLatitude));
  host.setDataAt<std::int64_t>(kHostMemory + offset::kCameraLatitude, rawFromLatitude(kLatitude));
  host.setDataAt<std::int64_t>(kHostMemory + offset::kCameraLongitude,
                               rawFromLongitude(kLongitude - west));
}

// The camera beside the aircraft: an airport tick only reads.
void cameraBeside(simhost::Host& host) {
  using namespace director;
  host.setDataAt<std::int64_t>(kHostMemory + offset::kCameraLatitude, rawFromLatitude(kLatitude));
  host.setDataAt<std::int64_t>(kHostMemory + offset::kCameraLongitude,
                               rawFromLongitude(kLongitude));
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

  placeAircraft(host, 2000, false);
  const std::int64_t before =
      host.dataAt<std::int64_t>(kHostMemory + director::offset::kCameraLongitude);
  const double flyBy = microsecondsPerTick(
      kTicks, [&] { cameraBehind(host); }, [&] { camera.onTimer(director::TimerId::Timer2); });
  if (host.dataAt<std::int64_t>(kHostMemory + director::offset::kCameraLongitude) == before ||
      d.camera.shutdownPending || d.timerEnabled(director::TimerId::Timer5)) {
    std::fprintf(stderr, "the fly-by tick did not place the camera (link result %d)\n",
                 d.link.linkResult);
    return 1;
  }

  placeAircraft(host, static_cast<std::int32_t>(kGroundMetres), true);
  const double airport = microsecondsPerTick(
      kTicks, [&] { cameraBeside(host); }, [&] { camera.onTimer(director::TimerId::Timer1); });

  std::printf("fly-by tick with a new placement (8 sessions): %.1f us = %.2f %% of 500 ms\n", flyBy,
              flyBy / 5000);
  std::printf("airport tick without a placement (4 sessions):  %.1f us = %.2f %% of 500 ms\n",
              airport, airport / 5000);
  return 0;
}
