// fs9.exe, the stand-in host program: loads every module of its "Modules" folder, runs until
// its main window closes, then unloads them in reverse order as the host does.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "simhost/host.h"

namespace {

std::string programFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::string folder = programFolder();
  simhost::HostOptions options;
  options.logPath = folder + "fs9-host.log";
  options.quitWhenClosed = true;
  simhost::Host host(options);

  std::vector<std::unique_ptr<simhost::LoadedModule>> modules;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "Modules\\*.dll").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (auto module = host.loadModule(folder + "Modules\\" + found.cFileName)) {
        modules.push_back(std::move(module));
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  while (!modules.empty()) modules.pop_back();
  return 0;
}
