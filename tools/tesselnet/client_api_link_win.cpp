#include "tools/tesselnet/client_api_link_win.h"

#include "link/client/host_window_win.h"

namespace tesselnet {

ClientApiLink::~ClientApiLink() { closeSession(); }

void ClientApiLink::closeSession() {
  if (session_ != 0) tessel_close(session_);
  session_ = 0;
}

int ClientApiLink::queue(std::span<const LinkRecord> records) {
  for (const LinkRecord& record : records) {
    const int code = record.write
                         ? tessel_queue_write(session_, record.offset, record.size, record.bytes)
                         : tessel_queue_read(session_, record.offset, record.size, record.bytes);
    if (code != TESSEL_OK) return code;
  }
  return TESSEL_OK;
}

// A session that failed is closed, so the next call opens a fresh one: a host that quit and
// started again is found that way whatever state the old session was left in. One whose host
// did not answer, or refused the message, is kept with nothing queued: a new one would first ask
// the stalled host at the library's default time-out, four times this link's.
int ClientApiLink::call(std::span<const LinkRecord> records) {
  int code = TESSEL_OK;
  // The session keeps its time-out: it is set once, when the session is opened.
  if (session_ == 0) {
    code = tessel_open(&session_);
    if (code == TESSEL_OK) code = tessel_set_timeout(session_, timeoutMs_);
  }
  if (code == TESSEL_OK) code = queue(records);
  if (code == TESSEL_OK) code = tessel_process(session_);
  const bool keepSession = code == TESSEL_ERR_NO_ANSWER || code == TESSEL_ERR_NOT_DELIVERED;
  if (code != TESSEL_OK && !keepSession) closeSession();
  return code;
}

bool ClientApiLink::hostPresent() { return linkclient::hostMainWindowExists(); }

std::string ClientApiLink::resultText(int code) { return tessel_error_text(code); }

}  // namespace tesselnet
