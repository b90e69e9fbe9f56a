// The camera director's ports that need nothing of the director's windows: the link over the
// director's one session, the pointer and the speaker.
#pragma once

#include <cstdint>

#include "director/director_ports.h"
#include "director/host_windows.h"
#include "link/client/tessel_link.h"

namespace director {

class SessionLinkPort final : public LinkPort {
 public:
  // `titles` are those the session's host window search leaves behind.
  SessionLinkPort(linkclient::TesselLink& link, const HostWindowTitles& titles)
      : link_(link), titles_(titles) {}

  ExchangeResult exchange(std::span<const LinkRecord> records) override;
  Session probe() override;

 private:
  Session refusal() const;

  linkclient::TesselLink& link_;
  const HostWindowTitles& titles_;
};

class ScreenPointer final : public PointerPort {
 public:
  PointerReading read() override;
};

class Speaker final : public Sound {
 public:
  void beep(std::uint32_t hertz, std::uint32_t milliseconds) override;
  void pause(std::uint32_t milliseconds) override;
};

}  // namespace director
