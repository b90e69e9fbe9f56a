/*
 * Carries out the session's requests as Win32 calls, casting its plain-number handles to window
 * and mapping handles and back, and keeps no state of its own. Call messages and probes share one
 * helper, which judges from the last error whether the window's thread may still run the message;
 * the session decides by that whether a block must be held.
 */
#include "link/client/link_system_win.h"

#include <windows.h>

#include "common/address32.h"

namespace linkclient {
namespace {

// One message, its outcome told by the error read right after it: ERROR_TIMEOUT, or no error
// while the window stands, is a time-out; anything else was refused before the window's thread
// got it (a program with higher rights refuses with access denied, a closed window as invalid).
LinkSystem::CallResult callWindow(std::uintptr_t window, UINT message, WPARAM wParam, UINT flags,
                                  std::uint32_t timeoutMs) {
  const HWND handle = reinterpret_cast<HWND>(window);
  DWORD_PTR answer = 0;
  // A failed send may leave the last error unset. Without this reset, a stale 5 from an earlier
  // call would turn a time-out into NotDelivered.
  SetLastError(ERROR_SUCCESS);
  if (SendMessageTimeoutA(handle, message, wParam, 0, flags, timeoutMs, &answer) != 0) {
    return {LinkSystem::CallOutcome::Answered, answer, ERROR_SUCCESS};
  }
  const DWORD error = GetLastError();
  // Error 1460 counts as timed out even if the window has closed since; error 0 does so only while
  // the window stands; error 5 gives NotDelivered.
  const bool timedOut = error == ERROR_TIMEOUT || (error == ERROR_SUCCESS && IsWindow(handle));
  return {timedOut ? LinkSystem::CallOutcome::TimedOut : LinkSystem::CallOutcome::NotDelivered, 0,
          error};
}

}  // namespace

std::uintptr_t WindowsLinkSystem::findServerWindow() {
  HWND window = FindWindowA(protocol::kServerSearchClass, nullptr);
  if (window == nullptr) window = FindWindowA(nullptr, protocol::kWideClientWindowTitle);
  return reinterpret_cast<std::uintptr_t>(window);
}

std::uint32_t WindowsLinkSystem::registerCallMessage() {
  // Windows gives every program that registers the same string the same number, so client and
  // server agree on it without exchanging it.
  return RegisterWindowMessageA(protocol::kCallMessageName);
}

std::uint32_t WindowsLinkSystem::currentProcessId() { return GetCurrentProcessId(); }

bool WindowsLinkSystem::atomExists(const std::string& name) {
  // Finding an atom adds no reference, so a lookup leaves nothing to delete.
  return GlobalFindAtomA(name.c_str()) != 0;
}

std::uint16_t WindowsLinkSystem::addAtom(const std::string& name) {
  return GlobalAddAtomA(name.c_str());
}

void WindowsLinkSystem::deleteAtom(std::uint16_t atom) { GlobalDeleteAtom(atom); }

LinkSystem::Mapping WindowsLinkSystem::createMapping(const std::string& name, std::uint32_t size) {
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
  // For a taken name Windows returns a valid handle to the existing mapping, so only the last
  // error, read before any other call, tells the two apart.
  const bool existed = mapping != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  return {reinterpret_cast<std::uintptr_t>(mapping), existed};
}

std::uint8_t* WindowsLinkSystem::mapView(std::uintptr_t mapping) {
  // Length 0 maps the whole mapping, and write access includes reading, which the answers need.
  return static_cast<std::uint8_t*>(
      MapViewOfFile(reinterpret_cast<HANDLE>(mapping), FILE_MAP_WRITE, 0, 0, 0));
}

void WindowsLinkSystem::unmapView(std::uint8_t* view) { UnmapViewOfFile(view); }

void WindowsLinkSystem::closeMapping(std::uintptr_t mapping) {
  CloseHandle(reinterpret_cast<HANDLE>(mapping));
}

LinkSystem::CallResult WindowsLinkSystem::sendCall(std::uintptr_t window, std::uint32_t message,
                                                   std::uint32_t atom, std::uint32_t timeoutMs) {
  // SMTO_BLOCK keeps this thread from handling other sent messages while it waits, so no window
  // procedure re-enters the session mid-send.
  return callWindow(window, message, atom, SMTO_BLOCK, timeoutMs);
}

LinkSystem::CallOutcome WindowsLinkSystem::probeWindow(std::uintptr_t window,
                                                       std::uint32_t timeoutMs) {
  return callWindow(window, WM_NULL, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, timeoutMs).outcome;
}

bool WindowsLinkSystem::windowExists(std::uintptr_t window) {
  return IsWindow(reinterpret_cast<HWND>(window)) != FALSE;
}

void WindowsLinkSystem::pause(std::uint32_t milliseconds) { Sleep(milliseconds); }

std::uint32_t WindowsLinkSystem::blockAddress(const void* variable) {
  return address32::from(variable);
}

}  // namespace linkclient
