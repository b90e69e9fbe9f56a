#include "director/director_ports_win.h"

#include <windows.h>

namespace director {

Session SessionLinkPort::refusal() const {
  return titles_.hostWindowTitle.empty() ? Session::RefusedHostGone : Session::RefusedHostPresent;
}

ExchangeResult SessionLinkPort::exchange(std::span<const LinkRecord> records) {
  const linkclient::ExchangeOutcome outcome = link_.exchange(records);
  // A send that gave up because the host's main window went meanwhile finds the host gone, as
  // the next session would: the program ends without another round through the probe.
  if (!outcome.opened || (!outcome.answered && titles_.hostWindowTitle.empty())) {
    return {refusal(), false};
  }
  return {Session::Opened, outcome.answered};
}

Session SessionLinkPort::probe() { return link_.probe() ? Session::Opened : refusal(); }

PointerReading ScreenPointer::read() {
  PointerReading reading;
  reading.screenWidthPx = GetSystemMetrics(SM_CXSCREEN);
  reading.screenHeightPx = GetSystemMetrics(SM_CYSCREEN);
  POINT cursor = {};
  if (GetCursorPos(&cursor)) {
    reading.cursorX = cursor.x;
    reading.cursorY = cursor.y;
  }
  return reading;
}

void Speaker::beep(std::uint32_t hertz, std::uint32_t milliseconds) { Beep(hertz, milliseconds); }

void Speaker::pause(std::uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace director
