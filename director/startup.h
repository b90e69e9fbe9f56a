// Program-wide values of the director and the steps of its life that are plain logic: the
// start-up caption, the reaction to a lost link and the delayed end. The windows and timers
// they switch are behind DirectorWindows; the Win32 side is startup_win.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace director {

constexpr char kVersionText[] = "Skyvane 1.6 b";
constexpr char kMenuCaption[] = " - Menu ";
constexpr char kErrorCaption[] =
    " - Error (skyvane.exe run not in the FS-directory or fs9.exe not found) ";
constexpr char kHostProgram[] = "fs9.exe";
// All nine keypad hot keys carry the one atom of this name.
constexpr char kHotKeyAtomName[] = "-16385";

constexpr int kTimerCount = 6;
// Intervals of Timer1 to Timer6 at start (Timer4 is set from touchdownHoldTime before each start).
constexpr std::uint32_t kTimerIntervals[kTimerCount] = {500, 500, 500, 10000, 1000, 500};
constexpr std::uint32_t kShutdownDelayMs = 5000;

struct DirectorValues {
  std::string versionText = kVersionText;
  std::string programFolder;  // without a trailing backslash
  double piValue = 3.14159265358979;
  double earthRadius = 6371221;
  std::int32_t manualStep = 20;
  std::int16_t reinitView = 0;
  bool hostPresent = false;
  bool hostLaunched = false;
  bool shutdownPending = false;
};

// The main window's caption after the host test of start-up.
std::string startupCaption(const DirectorValues& values, bool hostProgramFound);

// What the lifetime steps switch: the six timers (1 to 6) and the two windows.
class DirectorWindows {
 public:
  virtual ~DirectorWindows() = default;
  virtual void setTimerEnabled(int timer, bool enabled) = 0;
  virtual void setTimerInterval(int timer, std::uint32_t milliseconds) = 0;
  virtual void closeBackdrop() = 0;
  // Closes the main window, running its close steps.
  virtual void closeMainWindow() = 0;
  virtual void endProgram() = 0;
};

// No link session could be opened: stop the views and probe again while the host's window is
// there; otherwise close both windows and end the program a few seconds later.
void handleLinkLoss(DirectorValues& values, DirectorWindows& windows);
void beginShutdown(DirectorValues& values, DirectorWindows& windows);
// Timer6: the delayed end once a shutdown is pending. False when the tick belongs to the
// host activation instead.
bool endIfShutdownPending(const DirectorValues& values, DirectorWindows& windows);

}  // namespace director

namespace director {

// The German message of a failed system call: "<call>() fehlgeschlagen", CR, "Fehlercode: <n>".
std::string failureText(const char* callName, std::uint32_t errorCode);

}  // namespace director
