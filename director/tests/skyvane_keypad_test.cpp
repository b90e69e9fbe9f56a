// The keypad mode of Skyvane.exe against the real Tessel.dll: this test program is the host
// (the stand-in, with Tessel loaded and its view window in front) and drives Skyvane from
// outside with the hot-key messages the system would deliver.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "director/control_ids.h"
#include "director/geo.h"
#include "driver/program_driver_win.h"
#include "simhost/flight_playback_win.h"
#include "simhost/host.h"

namespace skyvane_test {
namespace {

using namespace director;
using namespace program_driver;

constexpr DWORD kWaitMs = 30000;
constexpr double kLatitude = 47.2603;
constexpr double kLongitude = 11.3439;
constexpr UINT kKeypadKeys[] = {VK_NUMPAD2, VK_NUMPAD3, VK_NUMPAD4, VK_NUMPAD5, VK_NUMPAD6,
                                VK_NUMPAD8, VK_NUMPAD9, VK_ADD,     VK_SUBTRACT};

class SkyvaneKeypad : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateDirectoryA("modules", nullptr);
    tessel = host.loadModule("Tessel.dll");
    ASSERT_NE(tessel, nullptr) << "Tessel.dll must lie beside the test program";
    ASSERT_TRUE(host.bringToFront());
    // The aircraft, and the camera 300 m due east of it at the same latitude.
    simhost::AircraftState aircraft;
    aircraft.latitude = kLatitude;
    aircraft.longitude = kLongitude;
    aircraft.altitude = 700;
    aircraft.onGround = false;
    simhost::showFlightState(host, aircraft);
    simhost::setCameraInHost(
        host, simhost::encodeCamera(
                  {kLatitude,
                   kLongitude + 300 * units::kDegreesPerMetre / std::cos(units::radians(kLatitude)),
                   650}));
  }

  // The camera's direction from the aircraft in the longitude-latitude plane, degrees
  // counter-clockwise from east.
  double cameraDirection() const {
    const simhost::CameraPosition camera = simhost::decodeCamera(simhost::cameraInHost(host));
    return std::atan2(camera.latitude - kLatitude, camera.longitude - kLongitude) * 180 /
           units::piValue;
  }

  // Sends the hot key's message as the system delivers it: WM_HOTKEY with the slot's
  // identifier, to the window that registered it.
  static void pressKeypadKey(HWND carrier, UINT virtualKey) {
    const ATOM atom = GlobalFindAtomA("-16385");
    const auto id = static_cast<std::int16_t>(atom);
    PostMessageA(carrier, WM_HOTKEY, static_cast<WPARAM>(static_cast<INT_PTR>(id)),
                 MAKELPARAM(0, virtualKey));
  }

  // True when this program can take the key, that is when nobody holds it.
  static bool keyIsFree(UINT virtualKey) {
    if (!RegisterHotKey(nullptr, 9, 0, virtualKey)) return false;
    UnregisterHotKey(nullptr, 9);
    return true;
  }

  simhost::Host host;
  std::unique_ptr<simhost::LoadedModule> tessel;
};

TEST_F(SkyvaneKeypad, ShiftTabHoldsTheNineKeysAndAHeldKeyActsWithoutBacklog) {
  ProgramFolder folder("keypad");
  folder.addHostProgram();
  Skyvane app(folder);
  ASSERT_TRUE(app.started()) << app.problem();
  for (UINT key : kKeypadKeys) ASSERT_TRUE(keyIsFree(key)) << "key " << key << " held at start";

  PostMessageA(app.form(), WM_HOTKEY, 0, MAKELPARAM(MOD_SHIFT, VK_TAB));
  ASSERT_TRUE(host.pumpUntil([&] { return app.checked(kNumpadId); }, kWaitMs))
      << "Shift+Tab did not switch the keypad mode on";
  EXPECT_FALSE(app.enabled(kTextId + 1));
  for (UINT key : kKeypadKeys) EXPECT_FALSE(keyIsFree(key)) << "key " << key << " not held";
  // The keys act while the host is in front, as a pilot flies.
  ASSERT_TRUE(host.bringToFront());

  // Keypad 6 orbits the camera counter-clockwise: 0.4 degrees north of east with step 20.
  // Ten presses queued at once, as a held key leaves them, act once or twice, not ten times.
  const double before = cameraDirection();
  ASSERT_NEAR(before, 0, 1e-6);
  for (int i = 0; i < 10; ++i) pressKeypadKey(app.control(kTextId + 5), VK_NUMPAD6);
  ASSERT_TRUE(host.pumpUntil([&] { return cameraDirection() > 0.2; }, kWaitMs))
      << "keypad 6 did not move the camera";
  host.pumpUntil([] { return false; }, 1500);  // time for a backlog to show
  const double turned = cameraDirection();
  const double step =
      0.4 * (1 - 300 * units::kDegreesPerMetre / std::cos(units::radians(kLatitude)) / 5500);
  const double steps = turned / step;
  EXPECT_NEAR(steps, std::round(steps), 1e-3) << "turned " << turned << " degrees";
  EXPECT_GE(steps, 0.999);
  EXPECT_LE(steps, 2.001) << "queued presses were not dropped";
  EXPECT_EQ(simhost::cameraInHost(host).altitude, 650);

  PostMessageA(app.form(), WM_HOTKEY, 0, MAKELPARAM(MOD_SHIFT, VK_TAB));
  ASSERT_TRUE(host.pumpUntil([&] { return !app.checked(kNumpadId); }, kWaitMs))
      << "Shift+Tab did not switch the keypad mode off";
  EXPECT_TRUE(app.enabled(kTextId + 1));
  for (UINT key : kKeypadKeys) EXPECT_TRUE(keyIsFree(key)) << "key " << key << " still held";
}

}  // namespace
}  // namespace skyvane_test
