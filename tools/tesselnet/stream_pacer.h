// The pacing of stream clients: the StreamPacer of one client, the rate a client asks for, and
// how often the link is polled for them all.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tesselnet {

// One stream client's pacing: a link event at once when presence changed, new values at most
// `rate` times a second (in the long run; two may come a quarter interval closer than 1/rate),
// a keep-alive comment after a quiet spell. Only the newest of each is ever sent: nothing queues
// up behind a slow client. What counts as new is the caller's: the number it gives the values
// goes up with each change for a stream of changes, with each reading for one of every period.
class StreamPacer {
 public:
  static constexpr std::uint64_t kKeepAliveMs = 15000;
  enum class Event { None, Link, Values, KeepAlive };

  StreamPacer(int rate, std::uint64_t startMs, std::uint64_t keepAliveMs = kKeepAliveMs)
      : intervalMs_(1000 / rate), keepAliveMs_(keepAliveMs), lastWriteMs_(startMs) {}
  // The event to write now (marked as taken), given the monitor's generation and the number of
  // the newest values (0 while there are none yet).
  Event take(std::uint64_t nowMs, std::uint64_t generation, std::uint64_t sequence);
  // A keep-alive if one is due, else None: for a moment with nothing new from the link.
  Event takeKeepAlive(std::uint64_t nowMs);
  std::uint64_t intervalMs() const { return intervalMs_; }

 private:
  std::uint64_t intervalMs_;
  std::uint64_t keepAliveMs_;
  std::uint64_t sentGeneration_ = 0;
  std::uint64_t sentSequence_ = 0;
  std::optional<std::uint64_t> lastValuesMs_;
  std::optional<std::uint64_t> valuesDueMs_;
  std::uint64_t lastWriteMs_;
};

// The stream rate from "rate=R"; absent: 5. Empty optional for anything but 1 to 50.
std::optional<int> streamRate(std::string_view query);

// The snapshot is polled four times in a stream's interval, so that a change reaches a 20 Hz
// stream within about 15 ms; at most as often as the link worker calls the host (100 times a
// second), however many clients want it, and in the same calls as the reads that wait then.
constexpr std::uint64_t kMinPollIntervalMs = 10;

// How often the link is polled for stream clients of the given fastest rate.
std::uint64_t pollIntervalMs(int fastestRate);

}  // namespace tesselnet
