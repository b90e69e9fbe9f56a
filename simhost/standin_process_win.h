// fs9.exe started as a process of its own, in a folder of its own with its modules in its
// Modules folder: the host as a client program outside it meets it. The one launcher of the
// stand-in host, for tests, benchmarks and the demo.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "simhost/child_process_win.h"

namespace simhost {

class StandInProcess {
 public:
  // `folder` ends with a backslash; fs9.exe and the modules are copied from the current folder.
  StandInProcess(std::string folder, const std::vector<std::string>& modules);
  // A folder that holds fs9.exe and its modules already.
  explicit StandInProcess(std::string folder);
  ~StandInProcess() { quit(); }
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;

  // Starts fs9.exe with `arguments` and waits, within `limitMs`, for a top-level window of
  // `readyClass` of the process. Empty when it came, else what went wrong.
  std::string start(const char* readyClass, DWORD limitMs, const std::string& arguments = {});
  // Closes the main window, as a pilot quits, and waits for the process to end (it is ended by
  // force after `limitMs`). Empty when it ended by itself.
  std::string quit(DWORD limitMs = 20000);
  const std::string& folder() const { return folder_; }
  // The host's process; a host that another program started may be adopted into it.
  ChildProcess& process() { return process_; }
  const ChildProcess& process() const { return process_; }
  HWND mainWindow() const;

 private:
  std::string folder_;
  std::string copyError_;
  ChildProcess process_;
};

}  // namespace simhost
