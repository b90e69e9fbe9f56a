// The director's link: one session, the shared result code, the three staging values and the six
// single-value accessors. Each accessor is one whole exchange (open, one record, process, close);
// when no session can be opened it hands over to the director's link-loss reaction.
#pragma once

#include <cstdint>
#include <functional>

#include "link/client/link_session.h"

namespace linkclient {

class TesselLink {
 public:
  TesselLink(LinkSystem& system, HostWindowGate& host, std::function<void()> handleLinkLoss)
      : session(system, host), handleLinkLoss_(std::move(handleLinkLoss)) {}

  // host to director: the value arrives in linkValue16 / 32 / 64
  void readOffset16(std::int32_t offset) { read(offset, &linkValue16, sizeof linkValue16); }
  void readOffset32(std::int32_t offset) { read(offset, &linkValue32, sizeof linkValue32); }
  void readOffset64(std::int32_t offset) { read(offset, &linkValue64, sizeof linkValue64); }
  // director to host: the value is taken from linkValue16 / 32 / 64
  void writeOffset16(std::int32_t offset) { write(offset, &linkValue16, sizeof linkValue16); }
  void writeOffset32(std::int32_t offset) { write(offset, &linkValue32, sizeof linkValue32); }
  void writeOffset64(std::int32_t offset) { write(offset, &linkValue64, sizeof linkValue64); }

  LinkSession session;
  std::int32_t linkResult = kLinkOk;  // shared by every link call of the director
  std::int16_t linkValue16 = 0;
  std::int32_t linkValue32 = 0;
  std::int64_t linkValue64 = 0;  // raw 8 bytes, moved as one unit

 private:
  void read(std::int32_t offset, void* value, std::uint32_t size);
  void write(std::int32_t offset, const void* value, std::uint32_t size);

  std::function<void()> handleLinkLoss_;
};

}  // namespace linkclient
