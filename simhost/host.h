// The host stand-in: plays the host for module tests, end-to-end tests and the demo.
// One `Host` per process; it owns the host's windows, its data block at the fixed address, its
// token variables, the interface tables of host modules 1, 2, 3, 10 and 15 and a log of every
// call a module makes through them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hostmodule/host_module.h"

namespace simhost {

constexpr std::uint32_t kHostDataBase = 0x20CE0000;
constexpr std::uint32_t kHostDataSize = 0x10000;

constexpr char kMainWindowTitle[] = "Microsoft Flight Simulator 2004 - Stand-in";
constexpr char kViewWindowClass[] = "FS98CHILD";

// One call of a host function or one event, as the stand-in saw it.
struct HostCall {
  std::string name;
  std::vector<std::int64_t> args;
  // "name(a, b)" with the arguments in decimal.
  std::string text() const;
};

struct HostOptions {
  bool createWindows = true;
  const char* title = kMainWindowTitle;
  std::vector<std::string> viewTitles = {"Cockpit - 001", "Spot - 002"};
  // The program ends (WM_QUIT) when the main window is destroyed, as fs9.exe does.
  bool quitWhenClosed = false;
  // When set, every logged call is appended as one line to this file too.
  std::string logPath;
};

class LoadedModule;

class Host {
 public:
  explicit Host(HostOptions options = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The one host of this process (null when none is alive); host functions reach it here.
  static Host* current();
  const HostOptions& options() const { return options_; }

  // Windows.
  HWND mainWindow() const { return mainWindow_; }
  HMENU menuBar() const { return menuBar_; }
  HWND viewWindow(std::size_t index) const { return views_.at(index).window; }
  std::size_t viewCount() const { return views_.size(); }
  // Brings the main window to the front (a view window must be in front for the link).
  bool bringToFront();

  // The host data block at kHostDataBase.
  std::uint8_t* data() const { return address32::to<std::uint8_t>(kHostDataBase); }
  template <typename T>
  T dataAt(std::uint32_t displacement) const {
    return hostmodule::loadField<T>(kHostDataBase, displacement);
  }
  template <typename T>
  void setDataAt(std::uint32_t displacement, T value) {
    hostmodule::storeField<T>(kHostDataBase, displacement, value);
  }

  // Token variables: 8 bytes of storage each, in host memory, as `lookupTokenVar` reports them.
  void setTokenBytes(std::uint32_t id, const void* bytes8, std::uint32_t type = 0);
  void setTokenDouble(std::uint32_t id, double value);
  void setTokenInt(std::uint32_t id, std::int64_t value);
  // The token's first 4 bytes become the address of a copy of `text` in host memory.
  void setTokenText(std::uint32_t id, const std::string& text);
  std::uint64_t tokenBytes(std::uint32_t id) const;
  double tokenDouble(std::uint32_t id) const;
  hostmodule::HostAddress tokenStorage(std::uint32_t id);

  // Interfaces and module 2's data.
  hostmodule::HostAddress interfaceAddress(std::uint32_t moduleNumber) const;
  hostmodule::HostAddress module2Data() const { return interfaceAddress(2); }
  hostmodule::HostAddress viewWindowRecord(std::size_t index) const;
  hostmodule::HostAddress viewRecord(std::size_t index) const;
  hostmodule::HostAddress auxViewRecord() const { return auxViewRecord_; }
  // Sets module 2's active view window record (index past the views: none).
  void setActiveView(std::size_t index);
  void setAuxViewPresent(bool present);
  void setStepScale(std::uint16_t value) { stepScale_ = value; }
  std::uint16_t viewScale() const { return viewScale_; }
  void setViewScale(std::uint16_t value) { viewScale_ = value; }

  // Calls the handlers registered for `eventClass`, as the host does when an event happens.
  void fireEvent(std::uint32_t eventClass, std::uint32_t eventNumber, void* data);
  std::size_t handlerCount(std::uint32_t eventClass) const;
  // Called for each `sendHostEvent`, after it is logged.
  std::function<void(std::uint32_t event, std::uint32_t value)> onHostEvent;

  // The log of host calls.
  std::vector<HostCall> calls() const;
  std::vector<HostCall> callsNamed(const std::string& name) const;
  // The log as texts, "name(a, b)", for comparing with an expected sequence.
  std::vector<std::string> callTexts() const;
  void clearCalls();
  void log(const std::string& name, std::vector<std::int64_t> args);

  // Loads a module as the host does: fill its ImportTable, then call its init routine.
  std::unique_ptr<LoadedModule> loadModule(const std::string& path);

  // Dispatches this thread's messages until `done` holds or `timeoutMs` passes.
  bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
  void pumpPending();

  // What module 1's queries fill in.
  static constexpr std::uint32_t kHostValue1 = 0x00090001;
  static constexpr std::uint32_t kHostValue2 = 2004;
  static constexpr char kHostText[] = "Microsoft Flight Simulator 2004 stand-in";

 private:
  friend struct HostFunctions;
  struct View {
    HWND window = nullptr;
    hostmodule::HostAddress windowRecord = 0;
    hostmodule::HostAddress record = 0;
  };
  struct Token {
    hostmodule::HostAddress storage = 0;
    std::uint32_t type = 0;
    std::uint8_t previous[8] = {};
  };

  void createWindows();
  void buildInterfaces();
  hostmodule::HostAddress allocate(std::uint32_t size);
  Token& token(std::uint32_t id);
  void lookupTokenVar(hostmodule::TokenVar* tokenVar);

  HostOptions options_;
  HWND mainWindow_ = nullptr;
  HMENU menuBar_ = nullptr;
  std::vector<View> views_;
  hostmodule::HostAddress auxViewRecord_ = 0;
  std::map<std::uint32_t, hostmodule::HostAddress> interfaces_;
  std::map<std::uint32_t, Token> tokens_;
  std::map<std::uint32_t, std::vector<hostmodule::EventHandler>> handlers_;
  std::uint16_t stepScale_ = 0x4000;
  std::uint16_t viewScale_ = 512;
  std::uint32_t nextRegistration_ = 0x1001;
  // Low host memory is handed out from regions reserved at fixed addresses.
  std::vector<void*> regions_;
  std::uint8_t* arenaNext_ = nullptr;
  std::uint8_t* arenaEnd_ = nullptr;
  mutable std::mutex logMutex_;
  std::vector<HostCall> calls_;
};

// A module the host has loaded; unloading calls its deinit routine, then frees the library.
class LoadedModule {
 public:
  LoadedModule(HMODULE library, hostmodule::Linkage* linkage, hostmodule::ImportEntry* imports)
      : library_(library), linkage_(linkage), imports_(imports) {}
  ~LoadedModule() { unload(); }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  HMODULE library() const { return library_; }
  hostmodule::Linkage* linkage() const { return linkage_; }
  hostmodule::ImportEntry* imports() const { return imports_; }
  // Calls deinit (once) and frees the library; safe to call twice.
  void unload();

 private:
  HMODULE library_;
  hostmodule::Linkage* linkage_;
  hostmodule::ImportEntry* imports_;
};

}  // namespace simhost
