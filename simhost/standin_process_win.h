// fs9.exe started as a process of its own, in a folder of its own with the given modules in its
// Modules folder: the host as a client program outside it meets it. For tests and benchmarks.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace simhost {

class StandInProcess {
 public:
  // `folder` ends with a backslash; fs9.exe and the modules are copied from the current folder.
  StandInProcess(std::string folder, std::vector<std::string> modules);
  ~StandInProcess() { quit(); }
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;

  // Starts fs9.exe with `arguments` and waits, within `limitMs`, for a top-level window of
  // `readyClass`. Empty when it came, else what went wrong.
  std::string start(const char* readyClass, DWORD limitMs, const std::string& arguments = {});
  // Closes the main window, as a pilot quits, and waits for the process to end (it is ended by
  // force after `limitMs`). Empty when it ended by itself.
  std::string quit(DWORD limitMs = 20000);
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::string copyError_;
  PROCESS_INFORMATION process_{};
};

}  // namespace simhost
