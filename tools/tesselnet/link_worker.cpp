#include "tools/tesselnet/link_worker.h"

#include <algorithm>

#include "link/tesselclient/tessel_client.h"

namespace tesselnet {

LinkWorker::LinkWorker(Link& link, Post post, CallSeen seen, bool coalesce)
    : link_(link),
      post_(std::move(post)),
      seen_(std::move(seen)),
      coalesce_(coalesce),
      thread_([this] { run(); }) {}

LinkWorker::~LinkWorker() { stop(); }

LinkWorker::Ticket LinkWorker::submit(std::shared_ptr<LinkWork> work, Done done, Prepare prepare) {
  std::lock_guard lock(mutex_);
  const Ticket ticket = ++tickets_;
  jobs_.push_back({ticket, std::move(work), std::move(done), std::move(prepare),
                   std::chrono::steady_clock::now()});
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

std::vector<LinkWorker::Job> LinkWorker::takeBlock() {
  std::vector<Job> block;
  std::uint64_t bytes = 0;
  while (!jobs_.empty()) {
    Job& next = jobs_.front();
    const bool joins =
        block.empty() || (coalesce_ && fitsOneBlock(bytes + next.work->blockBytes()));
    if (!joins) break;
    bytes += next.work->blockBytes();
    block.push_back(std::move(next));
    jobs_.pop_front();
  }
  return block;
}

int LinkWorker::callLink(std::vector<Job>& jobs) {
  // Nothing thrown here may end the process: a call that throws counts as failed.
  try {
    records_.clear();
    for (Job& job : jobs) job.work->appendRecords(records_);
    return link_.call(records_);
  } catch (...) {
    return TESSEL_ERR_SYSTEM;
  }
}

void LinkWorker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    // Calls keep to a schedule of slots kMinCallInterval apart: a start that the system's
    // coarse timers make late does not push the later slots back. Whatever comes while the
    // worker waits for its slot goes with the call.
    const auto now = std::chrono::steady_clock::now();
    if (now < nextSlot_) {
      wake_.wait_until(lock, nextSlot_, [&] { return stopping_; });
      continue;
    }
    nextSlot_ = std::max(nextSlot_, now - kMinCallInterval * (kCallBurst - 1)) + kMinCallInterval;
    std::vector<Job> jobs = takeBlock();
    lock.unlock();

    CallTimes times;
    times.requests = static_cast<int>(jobs.size());
    times.began = std::chrono::steady_clock::now();
    const int code = callLink(jobs);
    times.ended = std::chrono::steady_clock::now();
    // A result whose host check or text throws goes without them.
    LinkResult result{code, false, {}};
    try {
      result = linkResult(link_, code);
    } catch (...) {
    }
    for (Job& job : jobs) {
      if (!job.prepare) continue;
      // One that throws leaves its `done` to answer without it.
      try {
        job.prepare(result);
      } catch (...) {
      }
    }
    // A refused block fails every request in it: the server stops at the record it cannot
    // carry out, after those before it were, and no single request is ever the one at fault
    // (reads and writes by offset cannot be refused), so nothing is sent again.
    // A result that cannot be posted is lost (its connection's idle deadline closes it).
    try {
      post_([seen = seen_, answered = std::move(jobs), result, times] {
        // A fault in the figures or in one request must not keep the others from their answers.
        try {
          seen(result, times);
        } catch (...) {
        }
        for (const Job& job : answered) {
          try {
            job.done(result, times, job.queued);
          } catch (...) {
          }
        }
      });
    } catch (...) {
    }
    lock.lock();
  }
}

}  // namespace tesselnet
