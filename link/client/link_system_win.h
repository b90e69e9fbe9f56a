// The link session's system calls on Windows.
#pragma once

#include "link/client/link_session.h"

namespace linkclient {

// Has no data members, so several sessions can share one object. Whatever it creates is the
// caller's to release.
class WindowsLinkSystem final : public LinkSystem {
 public:
  std::uintptr_t findServerWindow() override;
  std::uint32_t registerCallMessage() override;
  std::uint32_t currentProcessId() override;
  bool atomExists(const std::string& name) override;
  std::uint16_t addAtom(const std::string& name) override;
  // Drops one reference; the name stays taken until every addAtom of it is matched.
  void deleteAtom(std::uint16_t atom) override;
  // The handle needs closing even when alreadyExisted is true.
  Mapping createMapping(const std::string& name, std::uint32_t size) override;
  std::uint8_t* mapView(std::uintptr_t mapping) override;
  void unmapView(std::uint8_t* view) override;
  // A view still mapped keeps the memory alive after its handle is closed, so unmapView is needed
  // too.
  void closeMapping(std::uintptr_t mapping) override;
  CallResult sendCall(std::uintptr_t window, std::uint32_t message, std::uint32_t atom,
                      std::uint32_t timeoutMs) override;
  CallOutcome probeWindow(std::uintptr_t window, std::uint32_t timeoutMs) override;
  bool windowExists(std::uintptr_t window) override;
  void pause(std::uint32_t milliseconds) override;
  std::uint32_t blockAddress(const void* variable) override;
};

}  // namespace linkclient
