// Skyvane's start, life and end on Windows: the director's program-wide state in one place.
#pragma once

#include <windows.h>

#include <string>

#include "director/camera_set_editor.h"
#include "director/host_windows.h"
#include "director/main_window_win.h"
#include "director/settings_storage_win.h"
#include "director/startup.h"
#include "director/view_hooks.h"
#include "link/client/link_system_win.h"
#include "link/client/tessel_link.h"

namespace director {

constexpr int kHotKeySlots = 10;

struct HotKeySlot {
  HWND window = nullptr;
  std::int32_t id = 0;  // 0 in a slot whose registration failed
  WNDPROC previousProc = nullptr;
};

class Director final : public MainWindowEvents,
                       public DirectorWindows,
                       public linkclient::HostWindowGate {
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
  ViewHooks* views = nullptr;

  // MainWindowEvents
  void onFlightSimulatorClicked() override;
  void onNumpadClicked() override;
  void onMainWindowClosing() override;
  // DirectorWindows
  void setTimerEnabled(int timer, bool enabled) override;
  void setTimerInterval(int timer, std::uint32_t milliseconds) override;
  void closeBackdrop() override;
  void closeMainWindow() override;
  void endProgram() override;
  // HostWindowGate
  bool hostWindowFound() override;
  bool activeViewFound() override;

  bool timerEnabled(int timer) const { return timerEnabled_[timer]; }
  // Deletes the keypad atoms of slots 2 to 10.
  void releaseAtoms();

 private:
  bool startDirector(HINSTANCE instance);
  void registerShiftTab();
  void onTimer(int timer);
  void onShiftTab();
  static LRESULT CALLBACK shiftTabProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK carrierProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HANDLE instanceMutex_ = nullptr;
  HWND timerCarrier_ = nullptr;
  bool timerEnabled_[kTimerCount + 1] = {};
  std::uint32_t timerInterval_[kTimerCount + 1] = {};
};

// The one director of the process; it lives in the program image, so the link's staging values
// have addresses that fit the request block's 32-bit fields.
Director& theDirector();

}  // namespace director
