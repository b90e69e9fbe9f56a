/*
 * Fills a folder with the program and its modules, runs it there and closes it again. The copying
 * constructor has no return value for a failure, so it leaves the text in copyError_ and start
 * hands it back before launching anything. start then polls for the window, and quit, which the
 * destructor also calls, asks the main window to close before force is used.
 */
#include "simhost/standin_process_win.h"

#include "hostmodule/host_module.h"

namespace simhost {

StandInProcess::StandInProcess(std::string folder) : folder_(std::move(folder)) {}

StandInProcess::StandInProcess(std::string folder, const std::vector<std::string>& modules)
    : folder_(std::move(folder)) {
  // Every level of the folder, then its Modules folder.
  for (std::size_t at = folder_.find('\\'); at != std::string::npos;
       at = folder_.find('\\', at + 1)) {
    CreateDirectoryA(folder_.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryA((folder_ + "Modules").c_str(), nullptr);
  if (!CopyFileA("fs9.exe", (folder_ + "fs9.exe").c_str(), FALSE)) {
    copyError_ = "fs9.exe could not be copied: " + std::to_string(GetLastError());
  }
  for (const std::string& module : modules) {
    if (!CopyFileA(module.c_str(), (folder_ + "Modules\\" + module).c_str(), FALSE)) {
      copyError_ = module + " could not be copied: " + std::to_string(GetLastError());
    }
  }
}

std::string StandInProcess::start(const char* readyClass, DWORD limitMs,
                                  const std::string& arguments) {
  if (!copyError_.empty()) return copyError_;
  if (process_.started()) return "fs9.exe runs already";
  std::string commandLine = "\"" + folder_ + "fs9.exe\"";
  if (!arguments.empty()) commandLine += " " + arguments;
  if (std::string error = process_.start(commandLine, ChildOptions::inFolder(folder_));
      !error.empty()) {
    return "fs9.exe did not start: " + error;
  }
  const DWORD start = GetTickCount();
  while (process_.window(readyClass) == nullptr) {
    // The unsigned difference stays right when the tick count wraps to 0.
    if (GetTickCount() - start > limitMs) {
      return std::string("no window of class ") + readyClass + " within " +
             std::to_string(limitMs) + " ms";
    }
    // Doubles as the pause between two looks for the window.
    if (process_.waitForEnd(10)) return "fs9.exe ended";
  }
  return {};
}

HWND StandInProcess::mainWindow() const {
  return process_.window(hostmodule::kHostMainWindowClass);
}

std::string StandInProcess::quit(DWORD limitMs) {
  if (!process_.started()) return {};
  std::string error;
  if (HWND main = mainWindow(); main != nullptr) PostMessageA(main, WM_CLOSE, 0, 0);
  if (!process_.waitForEnd(limitMs)) {
    // Noted before the stop below, so a forced end is still reported.
    error = "fs9.exe did not end within " + std::to_string(limitMs) + " ms of WM_CLOSE";
  }
  process_.stop(ChildProcess::kStoppedExitCode, limitMs);
  return error;
}

}  // namespace simhost
