// The one thread that calls the link, so that no link call runs where connections are read. It
// gathers whatever waits when it is free to call (reads, writes, the snapshot's and the streams'
// values) into as few blocks as they fit, in the order they came, makes one call per block and
// hands each its own result through `post` (the io thread's queue). What a request's answer
// takes to make is made here too, right after the call, while the worker waits for its next
// slot anyway: the io thread is left only the writing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/tesselnet/link.h"
#include "tools/tesselnet/link_monitor.h"

namespace tesselnet {

// How long one link call waits for the host: short, as the simulator stalls for seconds while
// it loads scenery, and every call queued behind it waits too.
constexpr unsigned kLinkTimeoutMs = 500;

// When one call was made, and for how many requests.
struct CallTimes {
  std::chrono::steady_clock::time_point began;
  std::chrono::steady_clock::time_point ended;
  int requests = 0;
};

class LinkWorker {
 public:
  // The host's window thread takes every call as a message: at most 100 a second in the long
  // run, and a few at once after a quiet spell.
  static constexpr std::chrono::milliseconds kMinCallInterval{10};
  static constexpr int kCallBurst = 5;

  // A request's result, with its call's times and when the request was queued.
  using Done = std::function<void(const LinkResult&, const CallTimes&,
                                  std::chrono::steady_clock::time_point queued)>;
  // Makes what `done` will need from the result, on the worker's thread, before `done` is posted.
  using Prepare = std::function<void(const LinkResult&)>;
  // Every call's result and times, posted before the results of its requests.
  using CallSeen = std::function<void(const LinkResult&, const CallTimes&)>;
  using Post = std::function<void(std::function<void()>)>;
  using Ticket = std::uint64_t;

  // `coalesce` false: one call per request, as tesselnet once made them (for comparisons).
  LinkWorker(Link& link, Post post, CallSeen seen, bool coalesce = true);
  ~LinkWorker();
  LinkWorker(const LinkWorker&) = delete;
  LinkWorker& operator=(const LinkWorker&) = delete;

  // Queues `work` last; `done` is posted with its result, after `prepare` (if any) has had it.
  // A single request must fit a block.
  Ticket submit(std::shared_ptr<LinkWork> work, Done done, Prepare prepare = {});
  // Takes back work that has not begun: true when it never will, and its `done` never comes.
  bool withdraw(Ticket ticket);
  // Ends the thread once the call under way (if any) returns; queued work is dropped.
  void stop();

 private:
  struct Job {
    Ticket ticket;
    std::shared_ptr<LinkWork> work;
    Done done;
    Prepare prepare;
    std::chrono::steady_clock::time_point queued;
  };
  void run();
  // The jobs of the next call, from the front of the queue: those that fit one block, up to the
  // first that does not (nothing overtakes what came before it).
  std::vector<Job> takeBlock();
  // Calls the link with the jobs' records; never throws.
  int callLink(std::vector<Job>& jobs);

  Link& link_;
  Post post_;
  CallSeen seen_;
  const bool coalesce_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  Ticket tickets_ = 0;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point nextSlot_;
  std::vector<LinkRecord> records_;
  std::thread thread_;
};

}  // namespace tesselnet
