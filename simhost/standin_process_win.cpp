#include "simhost/standin_process_win.h"

#include "hostmodule/host_module.h"

namespace simhost {

StandInProcess::StandInProcess(std::string folder, std::vector<std::string> modules)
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
  if (process_.hProcess != nullptr) return "fs9.exe runs already";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  std::string commandLine = folder_ + "fs9.exe";
  if (!arguments.empty()) commandLine += " " + arguments;
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder_.c_str(), &startup, &process_)) {
    process_ = {};
    return "fs9.exe did not start: " + std::to_string(GetLastError());
  }
  const DWORD start = GetTickCount();
  while (FindWindowA(readyClass, nullptr) == nullptr) {
    if (GetTickCount() - start > limitMs) {
      return std::string("no window of class ") + readyClass + " within " +
             std::to_string(limitMs) + " ms";
    }
    if (WaitForSingleObject(process_.hProcess, 10) == WAIT_OBJECT_0) return "fs9.exe ended";
  }
  return {};
}

std::string StandInProcess::quit(DWORD limitMs) {
  if (process_.hProcess == nullptr) return {};
  std::string error;
  DWORD processId = 0;
  HWND main = FindWindowA(hostmodule::kHostMainWindowClass, nullptr);
  if (main != nullptr) GetWindowThreadProcessId(main, &processId);
  if (processId == process_.dwProcessId) PostMessageA(main, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process_.hProcess, limitMs) != WAIT_OBJECT_0) {
    error = "fs9.exe did not end within " + std::to_string(limitMs) + " ms of WM_CLOSE";
    TerminateProcess(process_.hProcess, 99);
    WaitForSingleObject(process_.hProcess, limitMs);
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
  process_ = {};
  return error;
}

}  // namespace simhost
