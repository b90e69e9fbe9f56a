#include "tools/tesselnet/link_worker.h"

#include <algorithm>

#include "link/tesselclient/tessel_client.h"

namespace tesselnet {

LinkWorker::LinkWorker(Link& link, Post post)
    : link_(link), post_(std::move(post)), thread_([this] { run(); }) {}

LinkWorker::~LinkWorker() { stop(); }

LinkWorker::Ticket LinkWorker::submit(Call call, Done done, bool first) {
  std::lock_guard lock(mutex_);
  const Ticket ticket = ++tickets_;
  Job job{ticket, std::move(call), std::move(done)};
  if (first) {
    jobs_.push_front(std::move(job));
  } else {
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return ticket;
}

bool LinkWorker::withdraw(Ticket ticket) {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(jobs_.begin(), jobs_.end(),
                                  [&](const Job& job) { return job.ticket == ticket; });
  if (found == jobs_.end()) return false;
  jobs_.erase(found);
  return true;
}

void LinkWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
  // Their `done` hold what waits for them.
  jobs_.clear();
}

void LinkWorker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    // Calls keep to a schedule of slots kMinCallInterval apart: a start that the system's
    // coarse timers make late does not push the later slots back.
    const auto now = std::chrono::steady_clock::now();
    if (now < nextSlot_) {
      wake_.wait_until(lock, nextSlot_, [&] { return stopping_; });
      continue;
    }
    nextSlot_ = std::max(nextSlot_, now - kMinCallInterval * (kCallBurst - 1)) + kMinCallInterval;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    // Nothing thrown here may end the process: a call that throws counts as failed, a result
    // whose host check or text throws goes without them, and a result that cannot be posted is
    // lost (its connection's idle deadline closes it).
    int code = TESSEL_ERR_SYSTEM;
    try {
      code = job.call(link_);
    } catch (...) {
    }
    LinkResult result{code, false, {}};
    try {
      result = linkResult(link_, code);
    } catch (...) {
    }
    try {
      post_([done = std::move(job.done), result = std::move(result)] { done(result); });
    } catch (...) {
    }
    lock.lock();
  }
}

}  // namespace tesselnet
