// What the link calls left: the link's state, one call's result, and the LinkMonitor that keeps
// them with the newest snapshot of the named values and their JSON, and the link's figures.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tesselnet/flight_track.h"
#include "tools/tesselnet/link.h"
#include "tools/tesselnet/link_figures.h"
#include "tools/tesselnet/options.h"

namespace tesselnet {

// What the last link call left, as /api/state shows it.
struct LinkState {
  bool host = false;
  bool server = false;
  int lastCode = 0;
  std::string lastResult;
  bool sameLink(const LinkState& other) const {
    return host == other.host && server == other.server;
  }
};

// The values' answer, of /api/values and of every values event: the link's state, the
// sequence, the time and the values (null when there are none).
std::string valuesAnswer(const LinkState& link, std::uint64_t sequence, std::uint64_t timeMs,
                         nlohmann::ordered_json values);

// What one link call left: its TESSEL_ code, whether the host runs, and the code's text.
struct LinkResult {
  int code = 0;
  bool host = false;
  std::string text;
};
// The result of `code`, of a call just made on `link`.
LinkResult linkResult(Link& link, int code);

// Keeps what the link calls left, the newest snapshot of the named values and the flight's
// track that the snapshots leave; it calls nothing itself. The generation counts changes of host or
// server presence; the sequence counts changes of values; snapshots counts the snapshots taken in.
class LinkMonitor {
 public:
  explicit LinkMonitor(std::string_view version = "1.0");
  void record(const LinkResult& result);
  // Adds the reads of one snapshot to `reads`, as its first ones.
  static void addSnapshotReads(ReadList& reads);
  // Takes in the snapshot those reads gave at `nowMs` (ms since start).
  void takeSnapshot(const LinkResult& result, const ReadList& reads, std::uint64_t nowMs);
  // Runs as each snapshot is taken in, before anything of it is kept: where a fault can be
  // brought in.
  void setSnapshotHook(std::function<void()> hook) { snapshotHook_ = std::move(hook); }

  const LinkState& state() const { return state_; }
  std::uint64_t generation() const { return generation_; }
  std::uint64_t sequence() const { return sequence_; }
  std::uint64_t snapshots() const { return snapshots_; }
  // The /api/values and /api/state answers of the newest snapshot.
  const std::string& valuesJson() const { return valuesJson_; }
  std::string stateJson(const WriteList& writes) const;
  const FlightTrack& track() const { return track_; }
  LinkFigures& figures() { return figures_; }
  const LinkFigures& figures() const { return figures_; }

 private:
  // Takes in the newest snapshot's values, and leaves them on the track.
  void takeValues(std::uint64_t nowMs, bool haveValues);
  void composeValues();

  std::string version_;
  LinkState state_;
  std::uint64_t generation_ = 1;
  std::uint64_t sequence_ = 1;
  std::uint64_t snapshots_ = 0;
  std::vector<std::uint8_t> lastBytes_;
  bool haveLastBytes_ = false;
  nlohmann::ordered_json values_;
  std::uint64_t valuesTimeMs_ = 0;
  std::string valuesJson_;
  FlightTrack track_;
  LinkFigures figures_;
  std::function<void()> snapshotHook_;
};

}  // namespace tesselnet
