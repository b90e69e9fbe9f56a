// Skyvane.exe with the stand-in host fs9.exe in a pilot's host folder, both driven from outside:
// the host started by the button, the camera written through Tessel, the keypad mode that
// keeps the views from writing, the foreground leaving and coming back, and the host's end.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>

#include "director/control_ids.h"
#include "director/geo.h"
#include "driver/program_driver_win.h"

namespace skyvane_test {
namespace {

using namespace director;
using namespace program_driver;

constexpr DWORD kWaitMs = 60000;
constexpr double kLatitude = 47.2603;
constexpr double kLongitude = 11.3439;

using Camera = simhost::CameraRaw;

// The aircraft parked on the ground (elevation 0 in the stand-in) `eastMetres` east of the
// reference point, heading north.
void parkAircraft(const HostProgram& host, double eastMetres = 0) {
  simhost::AircraftState parked;
  parked.latitude = kLatitude;
  parked.longitude =
      kLongitude + eastMetres * units::kDegreesPerMetre / std::cos(units::radians(kLatitude));
  parked.altitude = 0;
  parked.groundElevation = 0;
  parked.onGround = true;
  host.showAircraft(parked);
}

// Metres between the camera and the aircraft parked `eastMetres` east of the reference point.
double cameraDistance(const Camera& camera, double eastMetres = 0) {
  const simhost::CameraPosition position = simhost::decodeCamera(camera);
  const double north = (position.latitude - kLatitude) / units::kDegreesPerMetre;
  const double east = (position.longitude - kLongitude) / units::kDegreesPerMetre *
                      std::cos(units::radians(kLatitude));
  return std::hypot(north, east - eastMetres);
}

// Waits until the camera in the host differs from `from`.
bool cameraMoves(const HostProgram& host, const Camera& from, DWORD timeoutMs) {
  return waitFor([&] { return !(host.camera() == from); }, timeoutMs);
}

// A window of this test that takes the foreground from the host.
class OtherProgramWindow {
 public:
  OtherProgramWindow() {
    window_ = CreateWindowExA(0, "STATIC", "Another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                              0, 300, 200, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  ~OtherProgramWindow() { DestroyWindow(window_); }
  bool toFront() const {
    SetForegroundWindow(window_);
    return waitFor(
        [&] {
          MSG message;
          while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
          return GetForegroundWindow() == window_;
        },
        10000);
  }

 private:
  HWND window_;
};

TEST(SkyvaneHost, WithoutAHostTheButtonStartsFs9AndTheProbeConnects) {
  ProgramFolder folder("launch");
  folder.addHostInstallation();
  Skyvane app(folder);
  ASSERT_TRUE(app.started()) << app.problem();
  app.click(kSimButtonId);
  HostProgram host;
  ASSERT_TRUE(HostProgram::attach(kWaitMs, host)) << host.problem();
  // The aircraft is parked as soon as the host is there; whatever the first probe found, the
  // views settle in the airport view: 300 m from the aircraft, 10 m above the ground.
  const bool placed = waitFor(
      [&] {
        parkAircraft(host);
        const Camera camera = host.camera();
        return camera.altitude == 10 && std::fabs(cameraDistance(camera) - 300) < 1;
      },
      kWaitMs);
  EXPECT_TRUE(placed) << "no airport camera in the started host; camera "
                      << cameraDistance(host.camera()) << " m away at " << host.camera().altitude
                      << " m";
}

// The host minimised, or running behind another window: the button brings it to the front, a
// minimised one maximised, and the "p" keystroke reaches its window.
TEST(SkyvaneHost, TheButtonBringsTheHostToTheFrontAndItsWindowGetsTheKeystroke) {
  for (const bool minimised : {true, false}) {
    SCOPED_TRACE(minimised ? "host minimised" : "host behind another window");
    ProgramFolder folder(minimised ? "activate-minimised" : "activate-behind");
    folder.addHostInstallation();
    HostProgram host(folder);
    ASSERT_TRUE(host.started()) << host.problem();
    parkAircraft(host);
    OtherProgramWindow other;
    ASSERT_TRUE(other.toFront());
    if (minimised) {
      ShowWindow(host.window(), SW_MINIMIZE);
      ASSERT_TRUE(waitFor([&] { return IsIconic(host.window()) != FALSE; }, kWaitMs));
    }
    Skyvane app(folder);
    ASSERT_TRUE(app.started()) << app.problem();
    app.click(kSimButtonId);
    EXPECT_TRUE(waitFor([&] { return GetForegroundWindow() == host.window(); }, kWaitMs))
        << "the host did not come to the front";
    if (minimised) {
      EXPECT_TRUE(IsZoomed(host.window())) << "the host was not restored maximised";
    }
    std::string log;
    EXPECT_TRUE(waitFor(
        [&] {
          return folder.read("fs9-host.log", log) && log.find("keyDown.") != std::string::npos;
        },
        kWaitMs))
        << "no keystroke reached the host's windows";
    EXPECT_NE(log.find("keyDown.main(80)"), std::string::npos) << log;
  }
}

TEST(SkyvaneHost, HostQuittingClosesBothWindowsAndEndsTheProgramAboutFiveSecondsLater) {
  ProgramFolder folder("host-quits");
  folder.addHostInstallation();
  HostProgram host(folder);
  ASSERT_TRUE(host.started()) << host.problem();
  parkAircraft(host);
  Skyvane app(folder);
  ASSERT_TRUE(app.started()) << app.problem();
  const HWND backdrop = app.backdrop();
  app.click(kSimButtonId);
  ASSERT_TRUE(cameraMoves(host, Camera{}, kWaitMs)) << "the views did not write the camera";

  ASSERT_TRUE(host.closeAndWait(kWaitMs)) << "fs9.exe did not end";
  const DWORD hostGone = GetTickCount();
  EXPECT_TRUE(waitFor([&] { return !IsWindow(app.form()) && !IsWindow(backdrop); }, 10000))
      << "Skyvane's windows stayed after the host ended";
  ASSERT_TRUE(app.waitForExit(30000)) << "Skyvane did not end after the host";
  const double seconds = (GetTickCount() - hostGone) / 1000.0;
  EXPECT_GE(seconds, 4.5);
  EXPECT_LE(seconds, 15);
}

TEST(SkyvaneHost, KeypadModeKeepsTheViewsFromWritingTheCamera) {
  ProgramFolder folder("keypad-views");
  folder.addHostInstallation();
  HostProgram host(folder);
  ASSERT_TRUE(host.started()) << host.problem();
  parkAircraft(host);
  Skyvane app(folder);
  ASSERT_TRUE(app.started()) << app.problem();
  PostMessageA(app.form(), WM_HOTKEY, 0, MAKELPARAM(MOD_SHIFT, VK_TAB));
  ASSERT_TRUE(waitFor([&] { return app.checked(kNumpadId); }, kWaitMs));
  app.click(kSimButtonId);
  // Ten airport ticks and more: nothing written.
  EXPECT_FALSE(cameraMoves(host, Camera{}, 6000)) << "the camera was written in keypad mode";
  // The views ran all along: with the mode off, their next placement is written.
  PostMessageA(app.form(), WM_HOTKEY, 0, MAKELPARAM(MOD_SHIFT, VK_TAB));
  ASSERT_TRUE(waitFor([&] { return !app.checked(kNumpadId); }, kWaitMs));
  ASSERT_TRUE(host.bringToFront());
  parkAircraft(host, 2000);  // far enough for the airport view to place anew
  EXPECT_TRUE(cameraMoves(host, Camera{}, kWaitMs)) << "the views did not write after the mode";
}

TEST(SkyvaneHost, ViewsStopWhileAnotherWindowIsInFrontAndResumeByThemselves) {
  ProgramFolder folder("foreground");
  folder.addHostInstallation();
  HostProgram host(folder);
  ASSERT_TRUE(host.started()) << host.problem();
  parkAircraft(host);
  Skyvane app(folder);
  ASSERT_TRUE(app.started()) << app.problem();
  app.click(kSimButtonId);
  ASSERT_TRUE(cameraMoves(host, Camera{}, kWaitMs)) << "the views did not write the camera";
  ASSERT_TRUE(waitFor([&] { return std::fabs(cameraDistance(host.camera()) - 300) < 1; }, kWaitMs));

  OtherProgramWindow other;
  ASSERT_TRUE(other.toFront());
  const Camera stopped = host.camera();
  parkAircraft(host, 2000);  // the airport view would place the camera anew
  EXPECT_FALSE(cameraMoves(host, stopped, 4000)) << "the views wrote with another window in front";

  ASSERT_TRUE(host.bringToFront());
  ASSERT_TRUE(cameraMoves(host, stopped, kWaitMs)) << "the views did not resume";
  EXPECT_TRUE(
      waitFor([&] { return std::fabs(cameraDistance(host.camera(), 2000) - 300) < 1; }, kWaitMs))
      << "camera " << cameraDistance(host.camera(), 2000) << " m from the moved aircraft";
}

}  // namespace
}  // namespace skyvane_test
