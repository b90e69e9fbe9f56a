// The director's German message for a failed system call, and the end of the program after
// a failure that leaves it nothing sound to go on with.
#pragma once

#include <windows.h>

namespace director {

constexpr char kMessageBoxTitle[] = "Skyvane";

// Shows "<call>() fehlgeschlagen", CR, "Fehlercode: <GetLastError()>" with the warning icon.
void showFailure(const char* callName);
// Shows the failure, runs the cleanup set by setFailureCleanup and ends the process.
[[noreturn]] void failAndEnd(const char* callName);
// What to release before such an end (atoms, link session).
void setFailureCleanup(void (*cleanup)());

}  // namespace director
