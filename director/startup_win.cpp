#include "director/startup_win.h"

#include <commctrl.h>

#include "director/failure_box_win.h"
#include "director/host_windows_win.h"

namespace director {

namespace {

constexpr char kInstanceMutex[] = "Skyvane.Director.SingleInstance";
constexpr char kTimerCarrierClass[] = "Skyvane.Timers";
// Posted when the main window is gone: the program ends unless a delayed end is pending.
constexpr UINT kMainWindowGone = WM_APP + 1;
constexpr DWORD kBeepHz = 800;
constexpr DWORD kBeepMs = 50;
constexpr DWORD kBeepPauseMs = 70;

Director director;

std::string folderOfProgram() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  const auto slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

bool fileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void cleanupAfterFailure() {
  director.releaseAtoms();
  director.link.session.linkClose();
}

}  // namespace

Director& theDirector() { return director; }

Director::Director()
    : link(linkSystem, *this, [this] { handleLinkLoss(values, *this); }), editor(window, storage) {
  for (int timer = 1; timer <= kTimerCount; ++timer) {
    timerInterval_[timer] = kTimerIntervals[timer - 1];
  }
}

int Director::run(HINSTANCE instance) {
  if (!startDirector(instance)) return 0;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    // Tab walks the controls of the main window as in a dialog.
    HWND form = window.form();
    if (form != nullptr && IsDialogMessageA(form, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  CloseHandle(instanceMutex_);
  return 0;
}

bool Director::startDirector(HINSTANCE instance) {
  instanceMutex_ = CreateMutexA(nullptr, FALSE, kInstanceMutex);
  if (instanceMutex_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) return false;

  INITCOMMONCONTROLSEX controls = {8, ICC_USEREX_CLASSES};
  InitCommonControlsEx(&controls);
  // The field tooltips need the tooltip class as well.
  controls.dwICC = ICC_BAR_CLASSES;
  InitCommonControlsEx(&controls);

  values = DirectorValues{};
  values.programFolder = folderOfProgram();
  storage.setPath(values.programFolder + "\\" + kSettingsFileName);
  setFailureCleanup(cleanupAfterFailure);

  labelLanguage = decideLabelLanguage(values.programFolder + kLessonFile);
  WNDCLASSEXA carrier = {};
  carrier.cbSize = sizeof carrier;
  carrier.lpfnWndProc = carrierProc;
  carrier.hInstance = instance;
  carrier.lpszClassName = kTimerCarrierClass;
  if (!MainWindow::registerClasses(instance) || !RegisterClassExA(&carrier)) {
    failAndEnd("RegisterClassExA");
  }
  if (!window.create(instance, labelLanguage, *this)) failAndEnd("CreateWindowExA");
  window.attachEditor(editor);
  // The six timers live on a window of their own: the delayed end outlasts the main window.
  timerCarrier_ = CreateWindowExA(0, kTimerCarrierClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance, nullptr);
  if (timerCarrier_ == nullptr) failAndEnd("CreateWindowExA");

  for (int slot = 2; slot <= kHotKeySlots; ++slot) {
    hotKeyTable[slot].id = static_cast<std::int16_t>(GlobalAddAtomA(kHotKeyAtomName));
    if (hotKeyTable[slot].id == 0) failAndEnd("GlobalAddAtomA");
  }
  registerShiftTab();

  if (!window.createBackdrop(instance)) failAndEnd("CreateWindowExA");
  window.showBackdrop();
  window.showFirstTime();
  editor.openSettings();
  link.session.linkReset();

  if (fileExists(values.programFolder + "\\" + kHostProgram)) {
    window.focusFlightSimulatorButton();
    window.setCaption(startupCaption(values, true));
  } else {
    window.disableFlightSimulatorButton();
    window.setCaption(startupCaption(values, false));
    if (storage.fileLength()) storage.deleteFile();
  }
  return true;
}

void Director::registerShiftTab() {
  HotKeySlot& slot = hotKeyTable[1];
  slot.window = window.form();
  slot.id = 0;
  if (!RegisterHotKey(slot.window, slot.id, MOD_SHIFT, VK_TAB)) return;
  slot.previousProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(slot.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(shiftTabProc)));
}

LRESULT CALLBACK Director::shiftTabProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const HotKeySlot& slot = director.hotKeyTable[1];
  if (message == WM_HOTKEY && static_cast<std::int32_t>(wParam) == slot.id) {
    // A held key queues repeats; it acts once per handled message.
    MSG queued;
    while (PeekMessageA(&queued, window, WM_HOTKEY, WM_HOTKEY, PM_REMOVE)) {
    }
    director.onShiftTab();
    return 0;
  }
  return CallWindowProcA(slot.previousProc, window, message, wParam, lParam);
}

void Director::onShiftTab() {
  if (window.numpadChecked()) {
    window.setNumpadChecked(false);
    onNumpadClicked();
  } else {
    window.setNumpadChecked(true);
    onNumpadClicked();
    Beep(kBeepHz, kBeepMs);
    Sleep(kBeepPauseMs);
  }
  Beep(kBeepHz, kBeepMs);
}

void Director::onNumpadClicked() {
  if (window.numpadChecked()) {
    window.setEditorEnabled(false);
    if (views != nullptr) views->registerNumpadKeys();
    Beep(kBeepHz, kBeepMs);
    Sleep(kBeepPauseMs);
  } else {
    window.setEditorEnabled(true);
    if (views != nullptr) views->unregisterNumpadKeys();
  }
  Beep(kBeepHz, kBeepMs);
}

void Director::onFlightSimulatorClicked() {
  editor.storeCameraSet();
  editor.storeSelection();
  editor.loadCameraSet();
  window.showBackdrop();
  setTimerEnabled(6, true);
  values.reinitView = 1;
}

void Director::onMainWindowClosing() {
  HotKeySlot& shiftTab = hotKeyTable[1];
  if (shiftTab.previousProc != nullptr) {
    SetWindowLongPtrA(shiftTab.window, GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(shiftTab.previousProc));
  }
  if (window.numpadChecked() && views != nullptr) views->unregisterNumpadKeys();
  releaseAtoms();
  link.session.linkClose();
  window.closeBackdrop();
  PostMessageA(timerCarrier_, kMainWindowGone, 0, 0);
}

void Director::releaseAtoms() {
  for (int slot = 2; slot <= kHotKeySlots; ++slot) {
    if (hotKeyTable[slot].id != 0) {
      GlobalDeleteAtom(static_cast<ATOM>(hotKeyTable[slot].id));
      hotKeyTable[slot].id = 0;
    }
  }
}

void Director::setTimerEnabled(int timer, bool enabled) {
  if (timer < 1 || timer > kTimerCount) return;
  timerEnabled_[timer] = enabled;
  if (timerCarrier_ == nullptr) return;
  if (enabled) {
    SetTimer(timerCarrier_, static_cast<UINT_PTR>(timer), timerInterval_[timer], nullptr);
  } else {
    KillTimer(timerCarrier_, static_cast<UINT_PTR>(timer));
  }
}

void Director::setTimerInterval(int timer, std::uint32_t milliseconds) {
  if (timer < 1 || timer > kTimerCount) return;
  timerInterval_[timer] = milliseconds;
  // A new interval restarts a running timer.
  if (timerEnabled_[timer]) setTimerEnabled(timer, true);
}

void Director::closeBackdrop() { window.closeBackdrop(); }

void Director::closeMainWindow() { window.close(); }

void Director::endProgram() { PostQuitMessage(0); }

bool Director::hostWindowFound() {
  findHostWindow(window.form(), hostTitles);
  values.hostPresent = !hostTitles.hostWindowTitle.empty();
  if (values.hostPresent) values.hostLaunched = false;
  return values.hostPresent;
}

bool Director::activeViewFound() {
  findActiveViewTitle(hostTitles);
  return !hostTitles.activeViewTitle.empty();
}

void Director::onTimer(int timer) {
  if (timer == 6) {
    if (endIfShutdownPending(values, *this)) return;
    if (views != nullptr) {
      views->activateHost();
    } else {
      setTimerEnabled(6, false);
    }
    return;
  }
  if (views != nullptr) {
    views->viewTimerTick(timer);
  } else {
    setTimerEnabled(timer, false);
  }
}

LRESULT CALLBACK Director::carrierProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER: director.onTimer(static_cast<int>(wParam)); return 0;
    case kMainWindowGone:
      if (!director.values.shutdownPending) PostQuitMessage(0);
      return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace director
