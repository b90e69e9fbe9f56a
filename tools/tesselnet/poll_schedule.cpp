#include "tools/tesselnet/server_shared.h"

namespace tesselnet {

void HttpServer::Shared::awaitSnapshot(std::function<void()> ready) {
  waiters.push_back(
      {pollsStarted + 1, std::chrono::steady_clock::now() + limits.snapshotWait, std::move(ready)});
  armWaitTimer();
  requestPoll();
}

void HttpServer::Shared::answerWaiters(const std::function<bool(const Waiter&)>& due) {
  std::deque<Waiter> still;
  std::vector<std::function<void()>> ready;
  for (Waiter& waiter : waiters) {
    if (due(waiter)) {
      ready.push_back(std::move(waiter.ready));
    } else {
      still.push_back(std::move(waiter));
    }
  }
  waiters = std::move(still);
  for (const auto& answer : ready) answer();
}

// A request that waits longer than snapshotWait (the host stalls) is answered from the newest
// snapshot there is. Waiters come in the order of their deadlines.
void HttpServer::Shared::armWaitTimer() {
  if (waitTimerArmed || waiters.empty()) return;
  waitTimerArmed = true;
  waitTimer.expires_at(waiters.front().deadline);
  waitTimer.async_wait([self = shared_from_this()](beast::error_code ec) {
    self->waitTimerArmed = false;
    if (ec) return;
    const auto now = std::chrono::steady_clock::now();
    self->answerWaiters([&](const Waiter& waiter) { return waiter.deadline <= now; });
    self->armWaitTimer();
  });
}

void HttpServer::Shared::requestPoll() {
  if (pollInFlight || pollTimerArmed) return;
  const auto due = lastPoll + milliseconds(kMinPollIntervalMs);
  if (pollsStarted == 0 || std::chrono::steady_clock::now() >= due) return startPoll();
  pollTimerArmed = true;
  pollTimer.expires_at(due);
  pollTimer.async_wait([self = shared_from_this()](beast::error_code ec) {
    self->pollTimerArmed = false;
    if (!ec && (!self->streams.empty() || !self->waiters.empty())) self->requestPoll();
  });
}

LinkWorker::Ticket HttpServer::Shared::submitWork(
    std::shared_ptr<LinkWork> work, std::function<void(const LinkResult&, const CallTimes&)> done,
    LinkWorker::Prepare prepare) {
  return worker.submit(
      std::move(work),
      [this, done = std::move(done)](const LinkResult& result, const CallTimes& times,
                                     std::chrono::steady_clock::time_point queued) {
        monitor.figures().waited(nowMs(), millisecondsBetween(queued, times.began));
        done(result, times);
      },
      std::move(prepare));
}

namespace {

// One part of a poll (the snapshot, or one group's values) whose result has come: when it goes
// out of scope, however it leaves, the poll counts it down, and the last part ends the poll. A
// fault while a part is taken in must not leave the poll in flight for good, which would stop
// every stream and the track.
class PollPart {
 public:
  PollPart(std::shared_ptr<Shared> shared, std::uint64_t poll, std::shared_ptr<int> remaining)
      : shared_(std::move(shared)), poll_(poll), remaining_(std::move(remaining)) {}
  PollPart(const PollPart&) = delete;
  PollPart& operator=(const PollPart&) = delete;
  ~PollPart() {
    if (--*remaining_ != 0) return;
    shared_->pollInFlight = false;
    // In a handler of its own: its faults are its own, and never thrown from here.
    try {
      net::post(shared_->io, [shared = shared_, poll = poll_] { shared->finishPoll(poll); });
    } catch (...) {
    }
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::uint64_t poll_;
  std::shared_ptr<int> remaining_;
};

}  // namespace

// One poll reads the snapshot and every group's values, each as work of its own, so that they
// go in one call when they fit one block and spill into the next when they do not. It is queued
// behind what waits already: a read never overtakes a write that came before it.
void HttpServer::Shared::startPoll() {
  lastPoll = std::chrono::steady_clock::now();
  const std::uint64_t poll = pollsStarted + 1;
  auto snapshot = std::make_shared<LinkWork>();
  LinkMonitor::addSnapshotReads(snapshot->reads);
  auto remaining = std::make_shared<int>(1);
  auto self = shared_from_this();
  submitWork(snapshot,
             [self, snapshot, poll, remaining](const LinkResult& result, const CallTimes&) {
               const PollPart part(self, poll, remaining);
               self->monitor.takeSnapshot(result, snapshot->reads, nowMs());
             });
  for (auto& [key, group] : groups) {
    auto work = std::make_shared<LinkWork>();
    work->reads = group.reads;
    ++*remaining;
    submitWork(
        work, [self, work, poll, remaining, key = key](const LinkResult& result, const CallTimes&) {
          const PollPart part(self, poll, remaining);
          if (const auto found = self->groups.find(key); found != self->groups.end()) {
            ValueGroup& polled = found->second;
            const bool ok = result.code == TESSEL_OK;
            const std::span<const std::uint8_t> bytes = work->reads.bytes();
            if (polled.poll == 0 || ok != polled.ok ||
                !std::equal(bytes.begin(), bytes.end(), polled.bytes.begin(), polled.bytes.end())) {
              ++polled.changes;
              polled.bytes.assign(bytes.begin(), bytes.end());
            }
            polled.poll = poll;
            polled.ok = ok;
          }
        });
  }
  // Only once it is queued: a poll that never was must not hold back every later one.
  pollsStarted = poll;
  pollInFlight = true;
}

void HttpServer::Shared::finishPoll(std::uint64_t poll) {
  answerWaiters([&](const Waiter& waiter) { return waiter.poll <= poll; });
  streamsPolled();
  if (!waiters.empty()) requestPoll();
}

void HttpServer::Shared::pollForTrack() {
  trackTimer.expires_after(limits.trackPoll);
  trackTimer.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    self->requestPoll();
    self->pollForTrack();
  });
}

}  // namespace tesselnet
