// The one thread that calls the link, so that no link call runs where connections are read: it
// makes the queued calls one after another, the snapshot's poll before the requests' own, and
// hands each result back through `post` (the io thread's queue).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "tools/tesselnet/link.h"
#include "tools/tesselnet/link_monitor.h"

namespace tesselnet {

// How long one link call waits for the host: short, as the simulator stalls for seconds while
// it loads scenery, and every call queued behind it waits too.
constexpr unsigned kLinkTimeoutMs = 500;

class LinkWorker {
 public:
  // The host's window thread takes every call as a message: at most 100 a second in the long
  // run, and a few at once after a quiet spell.
  static constexpr std::chrono::milliseconds kMinCallInterval{10};
  static constexpr int kCallBurst = 5;

  using Call = std::function<int(Link&)>;
  using Done = std::function<void(const LinkResult&)>;
  using Post = std::function<void(std::function<void()>)>;
  using Ticket = std::uint64_t;

  LinkWorker(Link& link, Post post);
  ~LinkWorker();
  LinkWorker(const LinkWorker&) = delete;
  LinkWorker& operator=(const LinkWorker&) = delete;

  // Queues `call`, last or (`first`) before every queued one; `done` is posted with its result.
  Ticket submit(Call call, Done done, bool first = false);
  // Takes back a call that has not begun: true when it never will, and its `done` never comes.
  bool withdraw(Ticket ticket);
  // Ends the thread once the call under way (if any) returns; queued calls are dropped.
  void stop();

 private:
  struct Job {
    Ticket ticket;
    Call call;
    Done done;
  };
  void run();

  Link& link_;
  Post post_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  Ticket tickets_ = 0;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point nextSlot_;
  std::thread thread_;
};

}  // namespace tesselnet
