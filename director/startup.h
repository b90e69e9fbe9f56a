// Program-wide values of the director's start-up and its caption; the Win32 side is
// startup_win.cpp. The life of the views (link loss, delayed end) is the camera director's.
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

struct DirectorValues {
  std::string versionText = kVersionText;
  std::string programFolder;  // without a trailing backslash
};

// The main window's caption after the host test of start-up.
std::string startupCaption(const DirectorValues& values, bool hostProgramFound);

// The German message of a failed system call: "<call>() fehlgeschlagen", CR, "Fehlercode: <n>".
std::string failureText(const char* callName, std::uint32_t errorCode);

}  // namespace director
