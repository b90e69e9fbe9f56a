#include "director/startup.h"

namespace director {

std::string startupCaption(const DirectorValues& values, bool hostProgramFound) {
  return values.versionText + (hostProgramFound ? kMenuCaption : kErrorCaption);
}

void handleLinkLoss(DirectorValues& values, DirectorWindows& windows) {
  for (int timer = 1; timer <= 4; ++timer) windows.setTimerEnabled(timer, false);
  windows.setTimerEnabled(5, true);
  if (values.hostPresent) return;
  windows.closeBackdrop();
  windows.closeMainWindow();
  beginShutdown(values, windows);
}

void beginShutdown(DirectorValues& values, DirectorWindows& windows) {
  values.shutdownPending = true;
  for (int timer = 1; timer <= kTimerCount; ++timer) windows.setTimerEnabled(timer, false);
  windows.setTimerInterval(6, kShutdownDelayMs);
  windows.setTimerEnabled(6, true);
}

bool endIfShutdownPending(const DirectorValues& values, DirectorWindows& windows) {
  if (!values.shutdownPending) return false;
  windows.endProgram();
  return true;
}

}  // namespace director

namespace director {

std::string failureText(const char* callName, std::uint32_t errorCode) {
  return std::string(callName) + "() fehlgeschlagen\rFehlercode: " + std::to_string(errorCode);
}

}  // namespace director
