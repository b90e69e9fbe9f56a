// Skyvane.exe against this test program as the host, with the real Tessel.dll: the host takes
// down its windows in the middle of a link exchange and its thread stays busy, while its process
// and Tessel's window stay, as a host that is quitting does.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "director/control_ids.h"
#include "driver/program_driver_win.h"
#include "link/protocol/request_block.h"
#include "simhost/flight_playback_win.h"
#include "simhost/host.h"

namespace skyvane_test {
namespace {

using namespace program_driver;

constexpr DWORD kWaitMs = 30000;
// Longer than ten unanswered tries of the link with its retry pauses and the delayed end.
constexpr DWORD kBusyLimitMs = 40000;

// Tessel's window, replaced for one call message: the host destroys its main window (and the
// view windows in it) and stays busy, not answering, until Skyvane has ended.
struct QuittingHost {
  HWND mainWindow = nullptr;
  const program_driver::Skyvane* skyvane = nullptr;
  UINT callMessage = 0;
  WNDPROC tesselProc = nullptr;
  bool windowsGone = false;
  bool skyvaneEnded = false;
  DWORD secondsToEnd = 0;
};
QuittingHost quitting;

LRESULT CALLBACK quitInTheMiddleOfACall(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != quitting.callMessage || quitting.windowsGone) {
    return CallWindowProcA(quitting.tesselProc, window, message, wParam, lParam);
  }
  quitting.windowsGone = true;
  DestroyWindow(quitting.mainWindow);
  const DWORD goneAt = GetTickCount();
  quitting.skyvaneEnded = quitting.skyvane->waitForExit(kBusyLimitMs);
  quitting.secondsToEnd = (GetTickCount() - goneAt + 500) / 1000;
  return 0;
}

TEST(SkyvaneHostGone, HostWindowsGoingInTheMiddleOfAnExchangeEndTheProgramFiveSecondsLater) {
  simhost::Host host;
  CreateDirectoryA("modules", nullptr);
  const std::unique_ptr<simhost::LoadedModule> tessel = host.loadModule("Tessel.dll");
  ASSERT_NE(tessel, nullptr) << "Tessel.dll must lie beside the test program";
  ASSERT_TRUE(host.bringToFront());
  simhost::AircraftState parked;
  parked.latitude = 47.2603;
  parked.longitude = 11.3439;
  parked.onGround = true;
  simhost::showFlightState(host, parked);

  ProgramFolder folder("host-gone");
  folder.addHostProgram();
  Skyvane app(folder);
  ASSERT_TRUE(app.started()) << app.problem();
  app.click(director::kSimButtonId);
  // The airport view runs: its camera stands 10 m above the ground.
  ASSERT_TRUE(host.pumpUntil([&] { return simhost::cameraInHost(host).altitude == 10; }, kWaitMs))
      << "Skyvane placed no airport camera";

  const HWND server = FindWindowA(protocol::kServerSearchClass, nullptr);
  ASSERT_NE(server, nullptr);
  quitting.mainWindow = host.mainWindow();
  quitting.skyvane = &app;
  quitting.callMessage = RegisterWindowMessageA(protocol::kCallMessageName);
  quitting.tesselProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(server, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&quitInTheMiddleOfACall)));
  const bool called = host.pumpUntil([&] { return quitting.windowsGone; }, kWaitMs);
  SetWindowLongPtrA(server, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(quitting.tesselProc));
  ASSERT_TRUE(called) << "the airport view sent no call message";

  ASSERT_TRUE(quitting.skyvaneEnded)
      << "Skyvane was still running " << kBusyLimitMs / 1000 << " s after the host's windows went";
  EXPECT_GE(quitting.secondsToEnd, 5u);
  EXPECT_LE(quitting.secondsToEnd, 15u)
      << "Skyvane ended " << quitting.secondsToEnd << " s after the host's windows went";
}

}  // namespace
}  // namespace skyvane_test
