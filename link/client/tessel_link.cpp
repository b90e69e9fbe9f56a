/*
 * Runs an exchange in two passes over the records: the first queues them and gives each read its
 * own slice of the staging buffer, the second copies the slices out once the server has answered.
 * A record that cannot be queued stops the exchange before anything is sent.
 */
#include "link/client/tessel_link.h"

#include <cstring>

namespace linkclient {

ExchangeOutcome TesselLink::exchange(std::span<const LinkRecord> records) {
  if (!session.linkOpen(linkResult)) return {false, false};
  std::size_t staged = 0;
  bool queued = true;
  for (const LinkRecord& record : records) {
    if (record.kind == LinkRecord::Kind::Write) {
      queued = session.linkQueueWrite(record.offset, record.size, record.data, linkResult);
    } else if (staged + record.size > staging_.size()) {
      queued = false;
    } else {
      queued =
          session.linkQueueRead(record.offset, record.size, staging_.data() + staged, linkResult);
      staged += record.size;
    }
    if (!queued) break;
  }
  const bool answered = queued && session.linkProcess(linkResult);
  // Harmless after a timed-out send, which has already closed the session.
  session.linkClose();
  if (answered) {
    // Repeats the first pass's layout: reads of 2, 4 and 8 bytes lie at 0, 2 and 6.
    staged = 0;
    for (const LinkRecord& record : records) {
      if (record.kind != LinkRecord::Kind::Read) continue;
      std::memcpy(record.data, staging_.data() + staged, record.size);
      staged += record.size;
    }
  }
  return {true, answered};
}

bool TesselLink::probe() {
  if (!session.linkOpen(linkResult)) return false;
  session.linkClose();
  return true;
}

}  // namespace linkclient
