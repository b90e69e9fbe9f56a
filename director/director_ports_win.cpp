#include "director/director_ports_win.h"

#include <windows.h>

#include <cstring>

namespace director {

Session SessionLinkPort::refusal() const {
  return titles_.hostWindowTitle.empty() ? Session::RefusedHostGone : Session::RefusedHostPresent;
}

ExchangeResult SessionLinkPort::exchange(std::span<const LinkRecord> records) {
  linkclient::LinkSession& session = link_.session;
  std::int32_t& result = link_.linkResult;
  if (!session.linkOpen(result)) return {refusal(), false};

  std::size_t staged = 0;
  bool queued = true;
  for (const LinkRecord& record : records) {
    if (record.kind == LinkRecord::Kind::Write) {
      queued = session.linkQueueWrite(record.offset, record.size, record.data, result);
    } else if (staged + record.size > staging_.size()) {
      queued = false;
    } else {
      queued = session.linkQueueRead(record.offset, record.size, staging_.data() + staged, result);
      staged += record.size;
    }
    if (!queued) break;
  }
  const bool answered = queued && session.linkProcess(result);
  session.linkClose();
  if (answered) {
    staged = 0;
    for (const LinkRecord& record : records) {
      if (record.kind != LinkRecord::Kind::Read) continue;
      std::memcpy(record.data, staging_.data() + staged, record.size);
      staged += record.size;
    }
  }
  return {Session::Opened, answered};
}

Session SessionLinkPort::probe() {
  linkclient::LinkSession& session = link_.session;
  if (!session.linkOpen(link_.linkResult)) return refusal();
  session.linkClose();
  return Session::Opened;
}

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
