#include "director/startup_win.h"

#include <commctrl.h>

#include "director/control_ids.h"
#include "director/failure_box_win.h"
#include "director/host_windows_win.h"

namespace director {

namespace {

constexpr char kInstanceMutex[] = "Skyvane.Director.SingleInstance";
constexpr char kTimerCarrierClass[] = "Skyvane.Timers";
// Posted when the main window is gone: the program ends unless a delayed end is pending.
constexpr UINT kMainWindowGone = WM_APP + 1;

// Constructed before WinMain runs; the static window procedures use it because they receive no
// object pointer.
Director director;

// The folder comes without its last separator: C:\Games\skyvane.exe gives C:\Games. Callers add
// the backslash themselves.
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

// A held key queues repeats; each key acts once per handled message.
void dropQueuedHotKeys(HWND carrier) {
  // PM_REMOVE does the work, so the loop body is empty. The filter takes hot key messages alone
  // and leaves other input queued.
  MSG queued;
  while (PeekMessageA(&queued, carrier, WM_HOTKEY, WM_HOTKEY, PM_REMOVE)) {
  }
}

void cleanupAfterFailure() {
  director.releaseAtoms();
  director.link.session.linkClose();
}

}  // namespace

Director& theDirector() { return director; }

// Members are constructed in the order of their declaration in the class, not in the order of this
// list. editor.active() is called here, so editor must stay declared before camera.
Director::Director()
    : link(linkSystem, *this),
      editor(window, storage),
      linkPort(link, hostTitles),
      camera(Ports{linkPort, *this, pointer, *this, speaker, *this, *this}, editor.active()) {
  // Timer ids run from 1 to 6 and index the table directly; entry 0 is unused.
  for (int timer = 1; timer <= 6; ++timer) {
    timers_[timer].interval = defaultInterval(static_cast<TimerId>(timer));
  }
}

int Director::run(HINSTANCE instance) {
  if (!startDirector(instance)) return 0;
  MSG message;
  // The loop ends on WM_QUIT, where GetMessageA returns 0, and also on its error value -1.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    // Tab walks the controls of the main window as in a dialog.
    HWND form = window.form();
    // A message that IsDialogMessageA has processed must not be dispatched again. Once the main
    // window is gone the loop still runs, without this step, for the timer carrier.
    if (form != nullptr && IsDialogMessageA(form, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  // Held until the loop has ended, so a second start is refused during a delayed end as well.
  CloseHandle(instanceMutex_);
  return 0;
}

bool Director::startDirector(HINSTANCE instance) {
  // CreateMutexA also returns a handle when the name exists already, so the last error tells the
  // two cases apart and must be read before another call changes it.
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
  // Set ahead of the failAndEnd calls below, so that a failed start also gives back atoms and the
  // link.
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

  // Adding the same name again returns the same atom and raises its reference count, so these
  // slots share one id and hold nine references. String atoms start at 0xC000, which makes the
  // signed id negative: 0xC001 is stored as -16383.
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
    // The length serves as an existence test: deleteFile treats a missing file as a failure and
    // would end the program.
    if (storage.fileLength()) storage.deleteFile();
  }
  return true;
}

// Slot 1 uses 0 as a real hot key id. A failed registration shows in previousProc, which stays
// null, and the close steps then leave the window procedure alone.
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
    dropQueuedHotKeys(window);
    director.camera.onShiftTab();
    return 0;
  }
  return CallWindowProcA(slot.previousProc, window, message, wParam, lParam);
}

void Director::onNumpadClicked() { camera.onNumpadClick(); }

void Director::onFlightSimulatorClicked() {
  editor.storeCameraSet();
  editor.storeSelection();
  editor.loadCameraSet();
  window.showBackdrop();
  camera.startViews();
}

// Keypad keys go before the atoms, because releaseAtoms zeroes the ids and unregisterNumpadKeys
// skips slots with id 0. The final message is posted, not sent, so it is handled after this
// function has returned to its caller.
void Director::onMainWindowClosing() {
  HotKeySlot& shiftTab = hotKeyTable[1];
  if (shiftTab.previousProc != nullptr) {
    SetWindowLongPtrA(shiftTab.window, GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(shiftTab.previousProc));
  }
  if (window.numpadChecked()) unregisterNumpadKeys();
  releaseAtoms();
  link.session.linkClose();
  window.closeBackdrop();
  PostMessageA(timerCarrier_, kMainWindowGone, 0, 0);
}

// Zeroing the id makes a repeated call skip the slot, so a failure cleanup after the close steps
// does not delete the same reference twice.
void Director::releaseAtoms() {
  for (int slot = 2; slot <= kHotKeySlots; ++slot) {
    if (hotKeyTable[slot].id != 0) {
      GlobalDeleteAtom(static_cast<ATOM>(hotKeyTable[slot].id));
      hotKeyTable[slot].id = 0;
    }
  }
}

// The keypad slots start with one shared id, so keypadProc tells keys apart by the window that
// receives the message. Two keys must therefore not share a carrier field.
void Director::registerNumpadKeys() {
  for (const KeypadSlot& keypad : kKeypadSlots) {
    HotKeySlot& slot = hotKeyTable[keypad.slot];
    slot.window = window.control(kTextId + keypad.carrierField);
    if (!RegisterHotKey(slot.window, slot.id, 0, keypad.virtualKey)) {
      // Another program holds the key: it stays without effect.
      slot.id = 0;
      continue;
    }
    slot.previousProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(slot.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(keypadProc)));
  }
}

void Director::unregisterNumpadKeys() {
  // The ids stay in the table after this, so switching the keypad on again registers with the same
  // atoms.
  for (int number = 2; number <= kHotKeySlots; ++number) {
    const HotKeySlot& slot = hotKeyTable[number];
    if (slot.id != 0 && !UnregisterHotKey(slot.window, slot.id)) {
      showFailure("UnRegisterHotKey");
    }
  }
  for (int number = 2; number <= kHotKeySlots; ++number) {
    const HotKeySlot& slot = hotKeyTable[number];
    if (slot.previousProc != nullptr) {
      SetWindowLongPtrA(slot.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(slot.previousProc));
    }
  }
}

LRESULT CALLBACK Director::keypadProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  for (const KeypadSlot& keypad : kKeypadSlots) {
    const HotKeySlot& slot = director.hotKeyTable[keypad.slot];
    if (slot.window != window) continue;
    // The id was sign-extended when registered, so wParam is compared as a signed 32-bit value.
    if (message == WM_HOTKEY && static_cast<std::int32_t>(wParam) == slot.id) {
      dropQueuedHotKeys(window);
      director.camera.onKeypadKey(keypad.key);
      return 0;
    }
    return CallWindowProcA(slot.previousProc, window, message, wParam, lParam);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Enabling a running timer changes nothing: with a 1000 ms interval, a second call after 900 ms
// does not postpone the tick due at 1000.
void Director::enable(TimerId timer) {
  TimerState& state = timers_[index(timer)];
  if (state.enabled) return;
  state.enabled = true;
  startTimer(timer);
}

void Director::disable(TimerId timer) {
  timers_[index(timer)].enabled = false;
  if (timerCarrier_ != nullptr) KillTimer(timerCarrier_, static_cast<UINT_PTR>(timer));
}

void Director::setInterval(TimerId timer, std::uint32_t milliseconds) {
  TimerState& state = timers_[index(timer)];
  state.interval = milliseconds;
  // A new interval counts from now on a running timer.
  if (state.enabled) startTimer(timer);
}

std::uint64_t Director::milliseconds() {
  // GetTickCount64 came after XP: the 32-bit count's wraps are carried here instead.
  const DWORD now = GetTickCount();
  if (now < lastTickCount_) tickCountWraps_ += std::uint64_t{1} << 32;
  lastTickCount_ = now;
  return tickCountWraps_ + now;
}

void Director::startTimer(TimerId timer) {
  if (timerCarrier_ == nullptr) return;
  // SetTimer with the same window and id replaces the running timer, which restarts its period.
  // Without a callback, the ticks arrive as WM_TIMER in carrierProc.
  SetTimer(timerCarrier_, static_cast<UINT_PTR>(timer), timers_[index(timer)].interval, nullptr);
}

// The switches are read from the controls at each call, so no copy here can fall behind the
// window.
bool Director::airportPan180() { return window.isChecked(1); }
bool Director::flyByPan180() { return window.isChecked(2); }
bool Director::mouseFixedCamera() { return window.isChecked(3); }
bool Director::numpad() { return window.numpadChecked(); }

std::string Director::findHostWindow() {
  // The qualifier is needed: the member function of the same name hides the free one.
  director::findHostWindow(window.form(), hostTitles);
  return hostTitles.hostWindowTitle;
}

void Director::restoreHostWindow(const std::string& title) {
  // The match is on the whole title, so a title that has changed since it was looked up finds no
  // window and nothing happens.
  const HWND host = FindWindowA(nullptr, title.c_str());
  if (host == nullptr) return;
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(host, &placement)) return;
  if (placement.showCmd == SW_SHOWMINIMIZED) {
    placement.flags = 0;
    placement.showCmd = SW_SHOWMAXIMIZED;
    // Wine refuses the placement of another process's window; showing it maximised is the
    // same restoration, and the host then has the focus for the keystroke.
    if (!SetWindowPlacement(host, &placement)) ShowWindow(host, SW_SHOWMAXIMIZED);
    return;
  }
  SetForegroundWindow(host);
  BringWindowToTop(host);
}

void Director::sendKeystroke(char key) {
  // The low byte is the virtual key; the shift state in the high byte is dropped, so 's' and 'S'
  // press the same key.
  const WORD virtualKey = VkKeyScanA(key) & 0xFF;
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = virtualKey;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof(INPUT));
}

void Director::launchHost() {
  // The host starts in its own folder, where it finds its modules and settings.
  const std::string program = values.programFolder + "\\" + kHostProgram;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process = {};
  // The quotes keep a path with spaces together as one argument. The string is a local copy
  // because CreateProcessA takes a non-const command line.
  std::string commandLine = "\"" + program + "\"";
  if (CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     values.programFolder.c_str(), &startup, &process)) {
    // Closing the handles does not end the host; it runs on independently of this program.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

void Director::closeWindows() {
  window.closeBackdrop();
  window.close();
}

void Director::endProgram() { PostQuitMessage(0); }

void Director::setEditorEnabled(bool enabled) { window.setEditorEnabled(enabled); }

void Director::setNumpadChecked(bool checked) { window.setNumpadChecked(checked); }

// Besides answering the link, this refreshes the camera's view of the host. Finding the window
// clears hostLaunched; not finding it leaves the flag as it was, so a launch still in progress
// stays recorded.
bool Director::hostWindowFound() {
  findHostWindow();
  camera.hostPresent = !hostTitles.hostWindowTitle.empty();
  if (camera.hostPresent) camera.hostLaunched = false;
  return camera.hostPresent;
}

bool Director::activeViewFound() {
  findActiveViewTitle(hostTitles);
  return !hostTitles.activeViewTitle.empty();
}

LRESULT CALLBACK Director::carrierProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam >= 1 && wParam <= 6) director.camera.onTimer(static_cast<TimerId>(wParam));
      return 0;
    case kMainWindowGone:
      // With a delayed end pending the loop must go on, since its timers still need messages;
      // endProgram can then post the quit.
      if (!director.camera.shutdownPending) PostQuitMessage(0);
      return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace director
