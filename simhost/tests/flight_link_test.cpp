// The flight as the stand-in shows it, read over the link from the real Tessel.dll with the
// director's own decoding: the same degrees and metres come back. And a camera written over the
// link is what the stand-in's trace reads.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "link/client/link_session.h"
#include "link/client/link_system_win.h"
#include "simhost/flight_playback_win.h"
#include "simhost/host.h"
#include "units/host_units.h"

namespace simhost {
namespace {

// This test program is the host: its windows are the host's.
class HostIsHere final : public linkclient::HostWindowGate {
 public:
  bool hostWindowFound() override { return true; }
  bool activeViewFound() override { return true; }
};

class FlightOverTheLink : public ::testing::Test {
 protected:
  void SetUp() override {
    tessel = host.loadModule("Tessel.dll");
    ASSERT_NE(tessel, nullptr) << "Tessel.dll must lie beside the test program";
    ASSERT_TRUE(host.bringToFront());
  }

  Host host;
  std::unique_ptr<LoadedModule> tessel;
  linkclient::WindowsLinkSystem system;
  HostIsHere gate;
  linkclient::LinkSession session{system, gate};
};

// What the director reads in one tick, in its own raw forms (block destinations must be static).
struct DirectorReads {
  std::int64_t latitude, longitude;
  std::int32_t altitude, heading, bank, groundSpeed, verticalSpeed;
  std::int16_t onGround, ground;
};
DirectorReads reads;

TEST_F(FlightOverTheLink, TheDirectorReadsTheScriptedStateBack) {
  const FlightScript script(FlightVariant::Full);
  // Parked, the take-off roll, the banked turn, the approach and the touchdown.
  for (double t : {0.0, 20.0, 60.0, 100.0, script.phases()[8].start + 0.5}) {
    SCOPED_TRACE(t);
    const AircraftState s = script.stateAt(t);
    showFlightState(host, s);
    reads = {};
    std::int32_t result = 0;
    ASSERT_TRUE(session.linkOpen(result)) << "linkResult " << result;
    session.linkQueueRead(units::offset::kAircraftLatitude, 8, &reads.latitude, result);
    session.linkQueueRead(units::offset::kAircraftLongitude, 8, &reads.longitude, result);
    session.linkQueueRead(units::offset::kAircraftAltitude, 4, &reads.altitude, result);
    session.linkQueueRead(units::offset::kHeading, 4, &reads.heading, result);
    session.linkQueueRead(units::offset::kBank, 4, &reads.bank, result);
    session.linkQueueRead(units::offset::kGroundSpeed, 4, &reads.groundSpeed, result);
    session.linkQueueRead(units::offset::kVerticalSpeed, 4, &reads.verticalSpeed, result);
    session.linkQueueRead(units::offset::kOnGround, 2, &reads.onGround, result);
    session.linkQueueRead(units::offset::kGroundAltitude, 2, &reads.ground, result);
    ASSERT_TRUE(session.linkProcess(result)) << "linkResult " << result;
    session.linkClose();

    EXPECT_NEAR(units::latitudeFromRaw(reads.latitude), s.latitude, 1e-9);
    EXPECT_NEAR(units::longitudeFromRaw(reads.longitude), s.longitude, 1e-9);
    EXPECT_NEAR(reads.altitude, s.altitude, 1.0);
    EXPECT_NEAR(units::headingFromRaw(static_cast<std::uint32_t>(reads.heading)), s.heading, 1e-3);
    EXPECT_NEAR(units::bankFromRaw(reads.bank), s.bank, 1e-6);
    EXPECT_NEAR(units::groundSpeedFromRaw(reads.groundSpeed), s.groundSpeed, 1e-4);
    EXPECT_NEAR(units::verticalSpeedFromRaw(reads.verticalSpeed), s.verticalSpeed, 1.0 / 256);
    EXPECT_EQ(reads.onGround, s.onGround ? 1 : 0);
    EXPECT_EQ(reads.ground, 581);
    if (s.onGround) {
      EXPECT_LT(std::abs(reads.verticalSpeed / 256.0), 0.05);
      EXPECT_EQ(reads.altitude - reads.ground, 0);
    }
  }
}

std::int64_t cameraLatitude, cameraLongitude;
std::int32_t cameraAltitude;

TEST_F(FlightOverTheLink, ACameraWrittenOverTheLinkIsWhatTheStandInReads) {
  const CameraRaw before = cameraInHost(host);
  cameraLatitude = units::rawFromLatitude(47.2571);
  cameraLongitude = units::rawFromLongitude(11.3312);
  cameraAltitude = 591;
  std::int32_t result = 0;
  ASSERT_TRUE(session.linkOpen(result)) << "linkResult " << result;
  session.linkQueueWrite(units::offset::kCameraLatitude, 8, &cameraLatitude, result);
  session.linkQueueWrite(units::offset::kCameraLongitude, 8, &cameraLongitude, result);
  session.linkQueueWrite(units::offset::kCameraAltitude, 4, &cameraAltitude, result);
  ASSERT_TRUE(session.linkProcess(result)) << "linkResult " << result;
  session.linkClose();
  const CameraRaw after = cameraInHost(host);
  EXPECT_FALSE(after == before);
  const CameraPosition c = decodeCamera(after);
  EXPECT_NEAR(c.latitude, 47.2571, 1e-9);
  EXPECT_NEAR(c.longitude, 11.3312, 1e-9);
  EXPECT_EQ(c.altitude, 591);
}

}  // namespace
}  // namespace simhost
