/*
 * Reports a failed system call in a message box and, where the program cannot go on, runs the one
 * registered cleanup before ending the process.
 */
#include "director/failure_box_win.h"

#include "director/startup.h"

namespace director {

namespace {
void (*failureCleanup)() = nullptr;
}

void showFailure(const char* callName) {
  // Read before anything else, since a later system call may overwrite the thread's error code.
  const DWORD error = GetLastError();
  MessageBoxA(nullptr, failureText(callName, error).c_str(), kMessageBoxTitle,
              MB_OK | MB_ICONWARNING);
}

void failAndEnd(const char* callName) {
  showFailure(callName);
  if (failureCleanup != nullptr) failureCleanup();
  ExitProcess(1);
}

void setFailureCleanup(void (*cleanup)()) { failureCleanup = cleanup; }

}  // namespace director
