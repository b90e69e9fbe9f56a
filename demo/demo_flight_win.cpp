#include "demo/demo_flight_win.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>

#include "demo/flight_report/report_writer.h"
#include "demo/live_map_win.h"
#include "director/control_ids.h"
#include "driver/program_driver_win.h"
#include "link/client/host_window_win.h"
#include "link/client/link_system_win.h"

namespace demo {
namespace {

using Clock = std::chrono::steady_clock;
using program_driver::HostProgram;
using program_driver::ProgramFolder;
using program_driver::Skyvane;

constexpr std::uint32_t kAircraftAltitudeOffset = 0x0574;
// The pause at the head of each round of the flight loop, so it spaces the link samples and also
// the readings of the trace.
constexpr DWORD kObserverIntervalMs = 500;
// The flight starts with the director's first camera write; it waits this long for it.
constexpr double kConnectLimitSeconds = 120;
// Beyond the script's own length, for a slow machine.
constexpr double kFlightSlackSeconds = 300;
// From the request to the live map's picture: a browser's start and the page's first updates,
// on a loaded machine.
constexpr DWORD kLiveMapPictureLimitMs = 120000;

// The flight loop calls this while the host is still writing. parseTrace keeps the ticks it read
// before a bad line, so a half-written last line costs that round no more than the line itself.
bool parseTraceText(const std::string& text, flightreport::Trace& trace, std::string& error) {
  std::istringstream in(text);
  return flightreport::parseTrace(in, trace, error);
}

// The FileVersion text of a binary's version resource, or "none".
std::string versionOf(const std::string& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return "none";
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return "none";
  struct Translation {
    WORD language;
    WORD codePage;
  }* translation = nullptr;
  UINT length = 0;
  // The version texts are filed under a language and code page, so this pair has to be read before
  // the key of the text can be built.
  if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof(Translation)) {
    return "none";
  }
  char key[64];
  // Both numbers go in as four hex digits: language 0x0409 with code page 1252 (0x04e4) gives the
  // block name 040904e4.
  std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\FileVersion", translation->language,
                translation->codePage);
  char* text = nullptr;
  if (!VerQueryValueA(data.data(), key, reinterpret_cast<void**>(&text), &length) || length == 0) {
    return "none";
  }
  // The pointer leads into the local buffer; the returned string takes its copy before the buffer
  // goes.
  return text;
}

// One session with one 4-byte read, as the director's accessors make them.
class LinkObserver {
 public:
  void sample() {
    static std::int32_t altitude = 0;  // in the image: the block carries its 32-bit address
    const auto start = Clock::now();
    std::int32_t result = 0;
    // The close belongs to a successful open. A failed queue or process step still passes through
    // it, and the session then counts as refused.
    bool answered = session_.linkOpen(result);
    if (answered) {
      answered = session_.linkQueueRead(kAircraftAltitudeOffset, 4, &altitude, result) &&
                 session_.linkProcess(result);
      session_.linkClose();
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Refused sessions leave the times alone, so the mean and the worst describe answered
    // sessions.
    if (!answered) {
      ++figures_.refused;
      return;
    }
    ++figures_.sessions;
    total_ += ms;
    // The count was raised just above, so it is at least 1 here. Sessions of 2 ms and 4 ms give 6
    // / 2 = 3 ms.
    figures_.meanMs = total_ / figures_.sessions;
    if (ms > figures_.worstMs) figures_.worstMs = ms;
  }
  const LinkFigures& figures() const { return figures_; }

 private:
  linkclient::WindowsLinkSystem system_;
  linkclient::HostMainWindowGate gate_;
  // Stays below the system and the gate: members are constructed in the order of their
  // declaration, and the session is built from both.
  linkclient::LinkSession session_{system_, gate_};
  LinkFigures figures_;
  double total_ = 0;
};

bool logHas(const std::string& log, const std::string& entry) {
  return log.find(entry) != std::string::npos;
}

std::string formatted(double value, const char* unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %s", value, unit);
  return text;
}

}  // namespace

DemoResult runDemoFlight(const DemoOptions& options) {
  DemoResult result;
  const auto began = Clock::now();
  auto problem = [&](const std::string& text) { result.problems.push_back(text); };
  auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - began).count(); };

  CreateDirectoryA(options.reportFolder.c_str(), nullptr);
  flightreport::ReportInputs inputs;
  const ProgramFolder folder(options.runName);
  folder.addHostInstallation();
  const std::string tracePath = folder.file("flight-trace.csv");
  const char* variant = simhost::flightVariantName(options.variant);
  const double scriptSeconds = simhost::FlightScript(options.variant).duration();

  {
    HostProgram host(folder, std::string("--flight ") + variant + " --trace \"" + tracePath + "\"");
    if (!host.started()) {
      problem(host.problem());
      return result;
    }
    Skyvane app(folder);
    if (!app.started()) {
      problem(app.problem());
      return result;
    }
    auto picture = [&](HWND window, const char* name) {
      if (!program_driver::saveWindowPng(window, options.reportFolder + "\\" + name)) return false;
      inputs.screenshots.push_back(name);
      return true;
    };
    picture(app.form(), "skyvane-window.png");

    std::unique_ptr<Tesselnet> tesselnet;
    LiveMapPicture liveMap(options.reportFolder, kLiveMapPictureLimitMs);
    if (!options.liveMapListen.empty()) {
      tesselnet = std::make_unique<Tesselnet>(folder, options.liveMapListen);
      if (!tesselnet->started()) {
        problem(tesselnet->problem());
        inputs.missingScreenshots.push_back("the live map: " + tesselnet->problem());
      }
      if (options.viewChanged && tesselnet->started()) {
        options.viewChanged("tesselnet: live map at " + tesselnet->url());
      }
    }
    app.click(director::kSimButtonId);

    // The flight: the observer samples the link while the trace grows, until its last line.
    LinkObserver observer;
    bool hostPictured = false;
    flightreport::ViewChangeLines viewChanges{flightreport::CameraSetGeometry{}};
    flightreport::Trace trace;
    const double flightLimit = kConnectLimitSeconds + scriptSeconds + kFlightSlackSeconds;
    for (;;) {
      Sleep(kObserverIntervalMs);
      observer.sample();
      std::string error;
      trace = {};
      parseTraceText(program_driver::fileContent(tracePath), trace, error);
      if (options.viewChanged) {
        for (const std::string& line : viewChanges.update(trace)) options.viewChanged(line);
      }
      const bool begun = !trace.ticks.empty() && trace.ticks.back().scriptTime > 0;
      if (trace.ended) break;
      if (!begun && seconds() > kConnectLimitSeconds) {
        problem("the flight never began: Skyvane wrote no camera within " +
                std::to_string(static_cast<int>(kConnectLimitSeconds)) + " s");
        break;
      }
      if (seconds() > flightLimit) {
        problem("the flight did not end within " + std::to_string(static_cast<int>(flightLimit)) +
                " s");
        break;
      }
      // The host with the modules' menus in its bar, once the aircraft flies.
      if (!hostPictured && begun && trace.ticks.back().phase == "climb") {
        hostPictured = picture(host.window(), "host-window.png");
      }
      // The live map mid-flight, once the aircraft flies level and fast.
      if (tesselnet && tesselnet->started() && !liveMap.requested() && begun &&
          trace.ticks.back().phase == "cruise") {
        liveMap.request(tesselnet->url());
      }
      liveMap.poll();
    }
    if (tesselnet && tesselnet->started()) {
      if (!liveMap.requested())
        problem("the live map was never asked for: the flight reached no cruise");
      if (liveMap.wait() == LiveMapPicture::Answer::Taken) {
        inputs.screenshots.push_back(kLiveMapPictureFile);
      } else {
        problem(liveMap.problem());
        inputs.missingScreenshots.push_back(liveMap.problem());
      }
    }
    result.link = observer.figures();
    if (!host.closeAndWait(30000)) problem("fs9.exe did not end when its window was closed");
    if (!app.waitForExit(30000)) problem("Skyvane did not end after the host");
  }

  // Each module announced itself in the host's log; the bar is logged as the host closed (the
  // sample ini adds "&Quillbar").
  const std::string log = program_driver::fileContent(folder.file("fs9-host.log"));
  if (!logHas(log, "moduleInit(")) problem("the host loaded no module");
  if (!logHas(log, "addEventHandler(16)")) problem("glimra did not start (no event handler)");
  if (!logHas(log, "menuBar[&Quillbar]")) problem("Quillbar did not add its menus to the bar");
  if (result.link.sessions == 0) problem("Tessel answered no link session");

  std::string error;
  if (!parseTraceText(program_driver::fileContent(tracePath), result.trace, error)) {
    problem("the flight's trace is unreadable: " + error);
  }
  if (result.trace.ticks.empty()) {
    // Nothing to classify or draw.
    result.seconds = seconds();
    return result;
  }
  const flightreport::CameraSetGeometry set;
  result.analysis = flightreport::analyse(result.trace, set);
  if (!result.analysis.complete) {
    problem("the director did not go Airport > Fly-by > Approach > Hold > Airport; seen: " +
            result.analysis.sequence);
  }
  for (const flightreport::Placement& placement : result.analysis.placements) {
    if (placement.view != flightreport::View::Unknown) continue;
    const flightreport::TraceTick& tick = result.trace.ticks[placement.tick];
    char text[160];
    std::snprintf(text, sizeof text,
                  "a camera placement fits no view: at %.1f s, %.0f m from the aircraft, %.0f m "
                  "above the ground",
                  tick.time, placement.distance, placement.cameraHeight);
    problem(text);
  }

  const std::pair<const char*, std::string> binaries[] = {
      {"Skyvane.exe", "Skyvane.exe"},
      {"Tessel.dll", "Modules\\Tessel.dll"},
      {"Quillbar.dll", "Modules\\Quillbar.dll"},
      {"glimra.dll", "Modules\\glimra.dll"},
      {"fs9.exe (stand-in)", "fs9.exe"},
  };
  for (const auto& [name, path] : binaries) {
    inputs.versions.emplace_back(name, versionOf(folder.file(path)));
  }
  inputs.linkFigures = {
      {"observer sessions (one 4-byte read each)", std::to_string(result.link.sessions)},
      {"refused sessions", std::to_string(result.link.refused)},
      {"mean session time", formatted(result.link.meanMs, "ms")},
      {"worst session time", formatted(result.link.worstMs, "ms")},
      {"flight variant", variant},
  };
  result.seconds = seconds();
  inputs.linkFigures.emplace_back("demo duration", formatted(result.seconds, "s"));
  if (!flightreport::writeReport(options.reportFolder, result.trace, result.analysis, set, inputs,
                                 error)) {
    problem(error);
  }
  result.reportPath = options.reportFolder + "\\report.html";
  result.passed = result.problems.empty();
  return result;
}

}  // namespace demo
