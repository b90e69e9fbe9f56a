#include "link/client/link_system_win.h"

#include <windows.h>

#include "common/address32.h"

namespace linkclient {

std::uintptr_t WindowsLinkSystem::findServerWindow() {
  HWND window = FindWindowA(protocol::kServerSearchClass, nullptr);
  if (window == nullptr) window = FindWindowA(nullptr, protocol::kWideClientWindowTitle);
  return reinterpret_cast<std::uintptr_t>(window);
}

std::uint32_t WindowsLinkSystem::registerCallMessage() {
  return RegisterWindowMessageA(protocol::kCallMessageName);
}

std::uint32_t WindowsLinkSystem::currentProcessId() { return GetCurrentProcessId(); }

std::uint16_t WindowsLinkSystem::addAtom(const std::string& name) {
  return GlobalAddAtomA(name.c_str());
}

void WindowsLinkSystem::deleteAtom(std::uint16_t atom) { GlobalDeleteAtom(atom); }

LinkSystem::Mapping WindowsLinkSystem::createMapping(const std::string& name, std::uint32_t size) {
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
  const bool existed = mapping != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  return {reinterpret_cast<std::uintptr_t>(mapping), existed};
}

std::uint8_t* WindowsLinkSystem::mapView(std::uintptr_t mapping) {
  return static_cast<std::uint8_t*>(
      MapViewOfFile(reinterpret_cast<HANDLE>(mapping), FILE_MAP_WRITE, 0, 0, 0));
}

void WindowsLinkSystem::unmapView(std::uint8_t* view) { UnmapViewOfFile(view); }

void WindowsLinkSystem::closeMapping(std::uintptr_t mapping) {
  CloseHandle(reinterpret_cast<HANDLE>(mapping));
}

bool WindowsLinkSystem::sendCall(std::uintptr_t window, std::uint32_t message, std::uint32_t atom,
                                 std::uint32_t timeoutMs, std::uintptr_t& answer) {
  DWORD_PTR result = 0;
  const LRESULT sent = SendMessageTimeoutA(reinterpret_cast<HWND>(window), message, atom, 0,
                                           SMTO_BLOCK, timeoutMs, &result);
  answer = result;
  return sent != 0;
}

bool WindowsLinkSystem::windowExists(std::uintptr_t window) {
  return IsWindow(reinterpret_cast<HWND>(window)) != FALSE;
}

std::uint32_t WindowsLinkSystem::lastError() { return GetLastError(); }

void WindowsLinkSystem::pause(std::uint32_t milliseconds) { Sleep(milliseconds); }

std::uint32_t WindowsLinkSystem::blockAddress(const void* variable) {
  return address32::from(variable);
}

}  // namespace linkclient
