#include "tools/tesselnet/link_figures.h"

#include <algorithm>
#include <vector>

namespace tesselnet {

void LinkFigures::add(Samples& samples, std::uint64_t nowMs, double value) {
  if (samples.size() >= kMaxSamples) samples.pop_front();
  samples.push_back({nowMs, value});
}

// Stops at the first sample still inside the window, so it relies on times that never go back. A
// sample exactly windowMs old stays.
void LinkFigures::trim(Samples& samples, std::uint64_t nowMs, std::uint64_t windowMs) {
  while (!samples.empty() && samples.front().atMs + windowMs < nowMs) samples.pop_front();
}

LinkFigures::Percentiles LinkFigures::percentiles(const Samples& samples) {
  if (samples.empty()) return {};
  std::vector<double> values;
  values.reserve(samples.size());
  for (const Sample& sample : samples) values.push_back(sample.value);
  std::sort(values.begin(), values.end());
  // Nearest rank, rounded half up: of 10 values, 0.5 picks index 4.5 + 0.5 = 5, and 0.99 picks
  // 8.91 + 0.5, cut to index 9, the largest.
  const auto at = [&](double fraction) {
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) +
                                           0.5)];
  };
  return {at(0.5), at(0.99)};
}

void LinkFigures::called(std::uint64_t nowMs, int requests, double callMs, bool stalled) {
  if (calls_ == 0) firstCallMs_ = nowMs;
  ++calls_;
  requests_ += static_cast<std::uint64_t>(requests);
  add(callRequests_, nowMs, requests);
  add(callTimes_, nowMs, callMs);
  if (stalled) add(stalls_, nowMs, 1);
}

void LinkFigures::waited(std::uint64_t nowMs, double ms) { add(waits_, nowMs, ms); }

void LinkFigures::answered(std::uint64_t nowMs, double ms) { add(answers_, nowMs, ms); }

void LinkFigures::streamMerged(std::uint64_t id) {
  // An unknown or closed id is ignored; operator[] would bring a closed stream back as an empty
  // one.
  if (const auto found = streams_.find(id); found != streams_.end()) ++found->second.merged;
}

LinkFigures::Summary LinkFigures::summary(std::uint64_t nowMs) {
  for (Samples* samples : {&callRequests_, &callTimes_, &waits_, &answers_}) {
    trim(*samples, nowMs, kWindowMs);
  }
  trim(stalls_, nowMs, kStallWindowMs);
  Summary summary;
  summary.calls = calls_;
  summary.requests = requests_;
  // Over the window, or over the time since the first call when that is shorter.
  const std::uint64_t spanMs = std::clamp<std::uint64_t>(nowMs - firstCallMs_, 1000, kWindowMs);
  // The span is at least 1000 ms, so 3 calls in the first 200 ms show as 3 a second, not 15. With
  // no call in the window both figures stay 0 and nothing is divided by zero.
  if (!callRequests_.empty()) {
    double requests = 0;
    for (const Sample& sample : callRequests_) requests += sample.value;
    const auto calls = static_cast<double>(callRequests_.size());
    summary.callsPerSecond = calls * 1000.0 / static_cast<double>(spanMs);
    summary.requestsPerCall = requests / calls;
  }
  summary.wait = percentiles(waits_);
  summary.call = percentiles(callTimes_);
  summary.answer = percentiles(answers_);
  summary.stallsLastMinute = static_cast<int>(stalls_.size());
  return summary;
}

}  // namespace tesselnet
