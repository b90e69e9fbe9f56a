// The director's link: one session and the result code shared by every link call. Each exchange
// is one whole session (open, queue the records, process, close); the director's offset
// accessors and multi-value reads are all built on it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "link/client/link_record.h"
#include "link/client/link_session.h"

namespace linkclient {

struct ExchangeOutcome {
  bool opened;    // false: no session, `linkResult` says why
  bool answered;  // the server answered the block; read destinations are filled only then
};

class TesselLink {
 public:
  TesselLink(LinkSystem& system, HostWindowGate& host) : session(system, host) {}

  ExchangeOutcome exchange(std::span<const LinkRecord> records);
  // Opens a session and closes it at once.
  bool probe();

  LinkSession session;
  std::int32_t linkResult = kLinkOk;

 private:
  // Answers land here before they reach the callers' variables: a block's destination fields
  // take addresses of the program image, which every build keeps below 4 GiB.
  std::array<std::uint8_t, 128> staging_{};
};

}  // namespace linkclient
