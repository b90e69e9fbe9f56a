// fs9.exe, the stand-in host program: loads every module of its "Modules" folder, runs until
// its main window closes, then unloads them in reverse order as the host does. With
// "--flight VARIANT --trace PATH" it also flies a scripted circuit (flight_script.h) and traces it;
// with
// "--stall-on-message NAME MS" (or "forever") its window thread stalls once on receipt of that
// message.
#include <windows.h>

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "simhost/flight_playback_win.h"
#include "simhost/host.h"
#include "simhost/message_stall_win.h"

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
  const std::vector<std::string> args(__argv + 1, __argv + __argc);
  simhost::FlightOptions flight;
  simhost::StallOption stallOption;
  std::string error;
  if (!simhost::parseFlightOptions(args, flight, error) ||
      !simhost::parseStallOption(args, stallOption, error)) {
    return 2;
  }
  simhost::HostOptions options;
  options.logPath = folder + "fs9-host.log";
  options.quitWhenClosed = true;
  simhost::Host host(options);

  // Before the modules load, so that the parked aircraft is all a client ever sees first.
  std::unique_ptr<simhost::FlightPlayback> playback;
  if (flight.enabled) {
    playback = std::make_unique<simhost::FlightPlayback>(host, flight.variant, flight.tracePath);
    if (!playback->start(error)) return 2;
  }

  const simhost::MessageStall stall(stallOption);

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
  // The real host shows its frame only after its modules are in; modules that join the menu
  // bar at a frame paint get that paint here.
  RedrawWindow(host.mainWindow(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  while (!modules.empty()) modules.pop_back();
  return 0;
}
