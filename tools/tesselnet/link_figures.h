// The link's own figures, as /api/stats shows them: the calls and the requests they served, how
// long requests waited for the worker, the host call and their answer, the host's stalls, and
// the stream clients. Kept on the io thread; bounded however busy the link is. Every time given
// here is of tesselnet's clock (clock.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

namespace tesselnet {

class LinkFigures {
 public:
  // Rates and times are over this last while; stalls over the last minute.
  static constexpr std::uint64_t kWindowMs = 10000;
  static constexpr std::uint64_t kStallWindowMs = 60000;
  // Per kind of time: beyond this many in the window, the oldest go first. The window's 10 s at
  // 6,500 requests a second, more than the io thread answers (8,192 filled in 2.5 s at full
  // load); at most 1 MiB each.
  static constexpr std::size_t kMaxSamples = 65536;

  struct Percentiles {
    double p50 = 0;
    double p99 = 0;
  };
  struct Stream {
    int rate = 0;
    int values = 0;  // of its own; 0 for the named values of the live map
    bool changesOnly = false;
    std::uint64_t merged = 0;
  };
  struct Summary {
    std::uint64_t calls = 0;  // since the start
    std::uint64_t requests = 0;
    double callsPerSecond = 0;
    double requestsPerCall = 0;
    Percentiles wait;
    Percentiles call;
    Percentiles answer;
    int stallsLastMinute = 0;
  };

  // A call made for `requests` requests (the snapshot's and the streams' polls among them),
  // ended at `nowMs`; `stalled`: the host did not answer in time.
  void called(std::uint64_t nowMs, int requests, double callMs, bool stalled);
  void waited(std::uint64_t nowMs, double ms);
  void answered(std::uint64_t nowMs, double ms);

  void streamOpened(std::uint64_t id, const Stream& stream) { streams_[id] = stream; }
  // An event that a slow reader never got: newer values went in its place.
  void streamMerged(std::uint64_t id);
  void streamClosed(std::uint64_t id) { streams_.erase(id); }
  const std::map<std::uint64_t, Stream>& streams() const { return streams_; }

  // Drops what is older than its window.
  Summary summary(std::uint64_t nowMs);

 private:
  struct Sample {
    std::uint64_t atMs;
    double value;
  };
  using Samples = std::deque<Sample>;
  static void add(Samples& samples, std::uint64_t nowMs, double value);
  static void trim(Samples& samples, std::uint64_t nowMs, std::uint64_t windowMs);
  static Percentiles percentiles(const Samples& samples);

  std::uint64_t calls_ = 0;
  std::uint64_t requests_ = 0;
  std::uint64_t firstCallMs_ = 0;
  // Per call: its requests; its time in the host call.
  Samples callRequests_;
  Samples callTimes_;
  Samples waits_;
  Samples answers_;
  Samples stalls_;
  std::map<std::uint64_t, Stream> streams_;
};

}  // namespace tesselnet
