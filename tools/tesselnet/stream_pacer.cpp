#include "tools/tesselnet/stream_pacer.h"

#include <algorithm>

#include "link/values/record_values.h"
#include "tools/tesselnet/text_fields.h"

namespace tesselnet {

using linkvalues::parseUnsigned;

std::optional<int> streamRate(std::string_view query) {
  const std::optional<std::string_view> text = queryParameter(query, "rate");
  if (!text) return 5;
  std::uint64_t rate = 0;
  if (!parseUnsigned(*text, rate) || rate < 1 || rate > 50) return std::nullopt;
  return static_cast<int>(rate);
}

std::uint64_t pollIntervalMs(int fastestRate) {
  return std::max<std::uint64_t>(kMinPollIntervalMs,
                                 1000 / static_cast<std::uint64_t>(fastestRate) / 4);
}

StreamPacer::Event StreamPacer::take(std::uint64_t nowMs, std::uint64_t generation,
                                     std::uint64_t sequence) {
  if (generation != sentGeneration_) {
    sentGeneration_ = generation;
    lastWriteMs_ = nowMs;
    return Event::Link;
  }
  // Values that change at the client's own rate must not wait a poll longer each time until
  // one is skipped: an event may come a quarter interval early, which takes up the polls'
  // jitter, while the schedule of due times (one interval apart) keeps the long run at `rate`.
  const bool spaced = !lastValuesMs_ || nowMs + intervalMs_ / 4 >= *lastValuesMs_ + intervalMs_;
  const bool onSchedule = !valuesDueMs_ || nowMs + intervalMs_ >= *valuesDueMs_;
  if (sequence != sentSequence_ && spaced && onSchedule) {
    sentSequence_ = sequence;
    valuesDueMs_ = std::max(valuesDueMs_.value_or(nowMs), nowMs) + intervalMs_;
    lastValuesMs_ = nowMs;
    lastWriteMs_ = nowMs;
    return Event::Values;
  }
  return takeKeepAlive(nowMs);
}

StreamPacer::Event StreamPacer::takeKeepAlive(std::uint64_t nowMs) {
  if (nowMs < lastWriteMs_ + keepAliveMs_) return Event::None;
  lastWriteMs_ = nowMs;
  return Event::KeepAlive;
}

}  // namespace tesselnet
