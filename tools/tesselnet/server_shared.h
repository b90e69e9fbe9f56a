// What the parts of tesselnet's HTTP server share: the state of HttpServer::Shared, which
// connections.cpp (accepting, requests and their answers), streams.cpp (stream clients and
// their groups of values) and poll_schedule.cpp (the snapshot's polls and what waits for them)
// each carry a part of.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/tesselclient/tessel_client.h"
#include "tools/tesselnet/clock.h"
#include "tools/tesselnet/http_server.h"
#include "tools/tesselnet/link_worker.h"

namespace tesselnet {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using std::chrono::milliseconds;

inline double millisecondsBetween(std::chrono::steady_clock::time_point from,
                                  std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

class Connection {
 public:
  virtual ~Connection() = default;
  virtual void close() = 0;
};

class HttpSession;
class StreamSession;

void closeSocket(tcp::socket& socket);

// Most answers and events fit what a socket takes at once: written so, one costs a single
// system call, not a queued write and its completion (under Wine, each a round trip to the
// server). False when `socket` could not be made non-blocking: then nothing may be written at
// once.
bool makeNonBlocking(tcp::socket& socket);
// Writes what a non-blocking `socket` takes now: how many bytes, or nothing when it failed.
std::optional<std::size_t> writeAtOnce(tcp::socket& socket, std::string_view bytes);

// Every answer's head, the stream's and the turn-away's too: nothing is sniffed or cached, and
// the server names itself (a second tesselnet on the port tells it by that).
template <class Body>
http::response<Body> answerMessage(int status, beast::string_view contentType, bool keepAlive) {
  http::response<Body> message{static_cast<http::status>(status), 11};
  message.set(http::field::content_type, contentType);
  message.set(http::field::cache_control, "no-store");
  message.set("X-Content-Type-Options", "nosniff");
  message.set(http::field::server, kServerName);
  message.keep_alive(keepAlive);
  return message;
}

struct HttpServer::Shared : std::enable_shared_from_this<HttpServer::Shared> {
  Shared(net::io_context& context, Api& theApi, LinkMonitor& theMonitor, Link& link,
         ServerLimits theLimits)
      : io(context),
        api(theApi),
        monitor(theMonitor),
        limits(theLimits),
        acceptor(context),
        acceptTimer(context),
        worker(
            link, [&context](std::function<void()> done) { net::post(context, std::move(done)); },
            [&theMonitor](const LinkResult& result, const CallTimes& times) {
              theMonitor.figures().called(nowMs(), times.requests,
                                          millisecondsBetween(times.began, times.ended),
                                          result.code == TESSEL_ERR_NO_ANSWER);
            },
            theLimits.coalesce),
        pollTimer(context),
        waitTimer(context),
        tickTimer(context),
        trackTimer(context) {}

  void accept();
  void acceptLater();
  void admit(tcp::socket socket);
  // The snapshot: polled at most every kMinPollIntervalMs, while streams are open or requests
  // wait for it. Polls are numbered; a request waits for the first that begins after it came.
  struct Waiter {
    std::uint64_t poll;
    std::chrono::steady_clock::time_point deadline;
    std::function<void()> ready;
  };
  void awaitSnapshot(std::function<void()> ready);
  // Submits `work`; `done` gets its result once its call is done (and `prepare` has had it on
  // the link worker), which the figures count.
  LinkWorker::Ticket submitWork(std::shared_ptr<LinkWork> work,
                                std::function<void(const LinkResult&, const CallTimes&)> done,
                                LinkWorker::Prepare prepare = {});
  // The values of streams that asked for the same list, read once a poll for all of them.
  struct ValueGroup {
    std::vector<ReadRequest> values;
    ReadList reads;
    int subscribers = 0;
    // The newest poll that read them, and what it gave (nothing when the call failed).
    std::uint64_t poll = 0;
    bool ok = false;
    std::vector<std::uint8_t> bytes;
    // Counts the polls whose values differed from the poll's before.
    std::uint64_t changes = 0;
    // The event with every value of `eventPoll`, the same for each subscriber.
    std::string event;
    std::uint64_t eventPoll = 0;
  };
  // All groups' reads together fit one block: without room for a new list, false.
  bool roomForGroup(const StreamRequest& stream) const;
  ValueGroup& joinGroup(const std::string& key, const StreamRequest& stream);
  void leaveGroup(const std::string& key);
  const std::string& everyValueEvent(ValueGroup& group);
  void finishPoll(std::uint64_t poll);
  void answerWaiters(const std::function<bool(const Waiter&)>& due);
  void armWaitTimer();
  void requestPoll();
  void startPoll();
  void tickStreams();
  void pollForTrack();
  void forEachStream(void (StreamSession::*what)());
  // A poll has come in: every stream takes it.
  void streamsPolled();
  // Serves `socket` as a stream from now on.
  void startStream(tcp::socket socket, StreamRequest request);

  net::io_context& io;
  Api& api;
  LinkMonitor& monitor;
  ServerLimits limits;
  tcp::acceptor acceptor;
  net::steady_timer acceptTimer;
  milliseconds acceptDelay{0};
  std::map<Connection*, std::weak_ptr<Connection>> open;
  // Connections none of whose requests has passed the token or Host check yet, by arrival.
  std::map<std::uint64_t, std::weak_ptr<HttpSession>> anonymous;
  std::uint64_t arrivals = 0;
  std::map<StreamSession*, std::weak_ptr<StreamSession>> streams;
  std::uint64_t streamIds = 0;
  std::map<std::string, ValueGroup> groups;
  LinkWorker worker;
  std::deque<Waiter> waiters;
  std::uint64_t pollsStarted = 0;
  std::chrono::steady_clock::time_point lastPoll;
  bool pollInFlight = false;
  net::steady_timer pollTimer;
  bool pollTimerArmed = false;
  net::steady_timer waitTimer;
  bool waitTimerArmed = false;
  net::steady_timer tickTimer;
  bool ticking = false;
  net::steady_timer trackTimer;
};

using Shared = HttpServer::Shared;

}  // namespace tesselnet
