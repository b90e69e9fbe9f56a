// Skyvane's start, life and end on Windows: the director's program-wide state in one place.
#pragma once

#include <windows.h>

#include <string>

#include "director/camera_director.h"
#include "director/camera_set_editor.h"
#include "director/director_ports_win.h"
#include "director/host_windows.h"
#include "director/main_window_win.h"
#include "director/settings_storage_win.h"
#include "director/startup.h"
#include "link/client/link_system_win.h"
#include "link/client/tessel_link.h"

namespace director {

constexpr int kHotKeySlots = 10;

struct HotKeySlot {
  HWND window = nullptr;
  std::int32_t id = 0;  // 0 in a slot whose registration failed
  WNDPROC previousProc = nullptr;
};

// The director's windows, its timers and hot keys, and the camera director that they drive.
class Director final : public MainWindowEvents,
                       public linkclient::HostWindowGate,
                       public Timers,
                       public Switches,
                       public HostWindows,
                       public ProgramPort {
 public:
  Director();
  // Runs start-up and the message loop; the program's exit code.
  int run(HINSTANCE instance);

  DirectorValues values;
  HostWindowTitles hostTitles;
  linkclient::WindowsLinkSystem linkSystem;
  linkclient::TesselLink link;
  WindowsSettingsStorage storage;
  MainWindow window;
  CameraSetEditor editor;
  HotKeySlot hotKeyTable[kHotKeySlots + 1];  // slots 1 to 10
  LabelLanguage labelLanguage = LabelLanguage::English;
  SessionLinkPort linkPort;
  ScreenPointer pointer;
  Speaker speaker;
  CameraDirector camera;

  // MainWindowEvents
  void onFlightSimulatorClicked() override;
  void onNumpadClicked() override;
  void onMainWindowClosing() override;
  // HostWindowGate
  bool hostWindowFound() override;
  bool activeViewFound() override;
  // Timers
  void enable(TimerId timer) override;
  void disable(TimerId timer) override;
  void setInterval(TimerId timer, std::uint32_t milliseconds) override;
  std::uint64_t milliseconds() override;
  // Switches
  bool airportPan180() override;
  bool flyByPan180() override;
  bool mouseFixedCamera() override;
  bool numpad() override;
  // HostWindows
  std::string findHostWindow() override;
  void restoreHostWindow(const std::string& title) override;
  void sendKeystroke(char key) override;
  void launchHost() override;
  // ProgramPort
  void closeWindows() override;
  void endProgram() override;
  void setEditorEnabled(bool enabled) override;
  void setNumpadChecked(bool checked) override;
  void registerNumpadKeys() override;
  void unregisterNumpadKeys() override;

  bool timerEnabled(TimerId timer) const { return timers_[index(timer)].enabled; }
  // Deletes the keypad atoms of slots 2 to 10.
  void releaseAtoms();

 private:
  struct TimerState {
    bool enabled = false;
    std::uint32_t interval = 0;
  };
  static int index(TimerId timer) { return static_cast<int>(timer); }
  bool startDirector(HINSTANCE instance);
  void registerShiftTab();
  void startTimer(TimerId timer);
  static LRESULT CALLBACK shiftTabProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK keypadProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK carrierProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HANDLE instanceMutex_ = nullptr;
  HWND timerCarrier_ = nullptr;
  TimerState timers_[7];  // Timer1 to Timer6
  DWORD lastTickCount_ = 0;
  std::uint64_t tickCountWraps_ = 0;
};

// The one director of the process; it lives in the program image, so the link's staging values
// have addresses that fit the request block's 32-bit fields.
Director& theDirector();

}  // namespace director
