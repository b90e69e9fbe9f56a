#include "tools/tesselnet/http_server.h"

#include <algorithm>
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <sstream>
#include <variant>
#include <vector>

#include "link/tesselclient/tessel_client.h"
#include "tools/tesselnet/link_worker.h"
#include "tools/tesselnet/text_fields.h"

namespace tesselnet {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using std::chrono::milliseconds;

namespace {

// After the answer to a request that is closed on, the rest of what the client sent is read
// and dropped for a short while: closing with unread bytes would reset the connection and
// lose the answer.
constexpr milliseconds kDrainTime{2000};
constexpr int kStreamSendBuffer = 4 * 1024;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::size_t kFirstRead = 4096;

double millisecondsBetween(std::chrono::steady_clock::time_point from,
                           std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The client went away or kept silent too long: nothing to answer.
bool isGone(beast::error_code ec) {
  return ec == http::error::end_of_stream || ec == beast::error::timeout ||
         ec == net::error::operation_aborted || ec == net::error::eof ||
         ec == net::error::connection_reset;
}

// One bad request must not end the program for every other client.
template <class Make>
auto safely(Make make) -> decltype(make()) {
  try {
    return make();
  } catch (const std::exception&) {
    return errorResponse(500, "the request could not be answered");
  }
}

// The answer to a request that could not be read.
Response unreadable(beast::error_code ec) {
  if (ec == http::error::header_limit) return errorResponse(431, "request head over 8 KiB");
  // The buffer is full when a body's framing (a chunk-size line, a trailer) never ends.
  if (ec == http::error::body_limit || ec == http::error::buffer_overflow) {
    return errorResponse(413, "body over 64 KiB");
  }
  return errorResponse(400, "malformed HTTP request");
}

class Connection {
 public:
  virtual ~Connection() = default;
  virtual void close() = 0;
};

class HttpSession;
class StreamSession;

void closeSocket(tcp::socket& socket) {
  beast::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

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

const std::string& tooManyClientsAnswer() {
  static const std::string text = [] {
    const Response refusal = errorResponse(503, "too many clients");
    auto message = answerMessage<http::string_body>(refusal.status, refusal.contentType, false);
    message.body() = refusal.body;
    message.prepare_payload();
    std::ostringstream bytes;
    bytes << message;
    return bytes.str();
  }();
  return text;
}

// A connection that is not served gets a fixed answer at once and is closed: nothing of it is
// read, and it holds nothing.
void turnAway(tcp::socket& socket) {
  beast::error_code ignored;
  socket.non_blocking(true, ignored);
  socket.write_some(net::buffer(tooManyClientsAnswer()), ignored);
  closeSocket(socket);
}

}  // namespace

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
              theMonitor.figures().called(LinkFigures::nowMs(), times.requests,
                                          millisecondsBetween(times.began, times.ended),
                                          result.code == TESSEL_ERR_NO_ANSWER);
            },
            theLimits.coalesce),
        pollTimer(context),
        waitTimer(context),
        tickTimer(context),
        trackTimer(context) {}

  std::uint64_t nowMs() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start).count());
  }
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
  // Submits `work`; `done` gets its result once its call is done, which the figures count.
  LinkWorker::Ticket submitWork(std::shared_ptr<LinkWork> work,
                                std::function<void(const LinkResult&, const CallTimes&)> done);
  // The values of streams that asked for the same list, read once a poll for all of them.
  struct ValueGroup {
    std::vector<ReadRequest> values;
    ReadList reads;
    std::uint64_t blockBytes = 0;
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

  net::io_context& io;
  Api& api;
  LinkMonitor& monitor;
  ServerLimits limits;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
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

namespace {

using Shared = HttpServer::Shared;

// The key of a stream's values list: streams that asked for the same values share one group.
std::string groupKey(const std::vector<ReadRequest>& values) {
  std::string key;
  for (const ReadRequest& value : values) {
    key += std::to_string(value.offset) + ':' + std::to_string(value.size) + ',';
  }
  return key;
}

class StreamSession final : public Connection, public std::enable_shared_from_this<StreamSession> {
 public:
  StreamSession(tcp::socket socket, std::shared_ptr<Shared> shared, StreamRequest request)
      : socket_(std::move(socket)),
        shared_(std::move(shared)),
        request_(std::move(request)),
        id_(++shared_->streamIds),
        pacer_(request_.rate, shared_->nowMs(),
               static_cast<std::uint64_t>(shared_->limits.keepAlive.count()),
               !request_.changesOnly),
        stallTimer_(socket_.get_executor()) {}
  ~StreamSession() override { forget(); }

  void start() {
    shared_->open[this] = weak_from_this();
    shared_->streams[this] = weak_from_this();
    shared_->monitor.figures().streamOpened(
        id_, {request_.rate, static_cast<int>(request_.values.size()), request_.changesOnly, 0});
    if (ownValues()) {
      groupKey_ = groupKey(request_.values);
      group_ = &shared_->joinGroup(groupKey_, request_);
      // Its values are read from the next poll on: the first event waits for that one.
      firstPoll_ = shared_->pollsStarted + 1;
    }
    // Events are never queued, in the system's buffers neither: a client that takes nothing
    // fills this in moments, and is dropped when it stays full.
    beast::error_code ignored;
    socket_.set_option(net::socket_base::send_buffer_size(kStreamSendBuffer), ignored);
    std::ostringstream text;
    text << answerMessage<http::empty_body>(200, "text/event-stream", false);
    out_ = text.str();
    watchForClose();
    pump();
    shared_->tickStreams();
    if (ownValues()) shared_->requestPoll();
  }

  // A poll has come in: its values are taken, and whatever is due is written now, so that
  // values leave with the time they were read.
  void onPoll() {
    if (closed_) return;
    const std::uint64_t sequence = valuesSequence();
    if (sequence != seenSequence_) {
      seenSequence_ = sequence;
      // The client has not yet taken the event before, and a newer one is waiting already.
      if (writing_ && unsent_) shared_->monitor.figures().streamMerged(id_);
      unsent_ = true;
    }
    pump();
  }

  // Writes whatever is due, unless a write is still on its way: then the newest is taken when
  // that one is done.
  void pump() {
    if (writing_ || closed_) return;
    const std::uint64_t sequence = valuesSequence();
    for (;;) {
      const StreamPacer::Event event =
          pacer_.take(shared_->nowMs(), shared_->monitor.generation(), sequence);
      if (event == StreamPacer::Event::None) break;
      if (event == StreamPacer::Event::Link) out_ += shared_->api.linkEvent();
      if (event == StreamPacer::Event::Values) {
        out_ += ownValues() ? ownValuesEvent() : shared_->api.valuesEvent();
        unsent_ = false;
      }
      if (event == StreamPacer::Event::KeepAlive) out_ += kKeepAlive;
    }
    send();
  }

  // Between snapshots (the link may hang): a keep-alive, if one is due.
  void keepAlive() {
    if (writing_ || closed_) return;
    if (pacer_.takeKeepAlive(shared_->nowMs()) == StreamPacer::Event::KeepAlive) out_ = kKeepAlive;
    send();
  }

  int rate() const { return request_.rate; }

  // Under Wine a write still pending on a closed socket may never complete, and with it the
  // session would never end: it stops counting at once.
  void close() override {
    if (closed_) return;
    closed_ = true;
    forget();
    stallTimer_.cancel();
    closeSocket(socket_);
  }

 private:
  static constexpr std::string_view kKeepAlive = ": keep-alive\n\n";

  bool ownValues() const { return !request_.values.empty(); }

  // Counts changes of the values it streams; 0 until its own values have first been read.
  std::uint64_t valuesSequence() const {
    if (!ownValues()) return shared_->monitor.sequence();
    return group_->poll >= firstPoll_ ? group_->changes : 0;
  }

  void forget() {
    if (forgotten_) return;
    forgotten_ = true;
    shared_->open.erase(this);
    shared_->streams.erase(this);
    shared_->monitor.figures().streamClosed(id_);
    if (ownValues()) shared_->leaveGroup(groupKey_);
  }

  // Every value, in an event its group composes once a poll; with changesOnly, every value in
  // the first event and after the link failed, then only those that changed since the last.
  std::string ownValuesEvent() {
    const Shared::ValueGroup& group = *group_;
    if (!request_.changesOnly) return shared_->everyValueEvent(*group_);
    std::vector<bool> included(request_.values.size(), true);
    if (sentOk_ && group.ok) {
      std::size_t at = 0;
      for (std::size_t i = 0; i < request_.values.size(); ++i) {
        const std::size_t size = request_.values[i].size;
        included[i] = !std::equal(group.bytes.begin() + at, group.bytes.begin() + at + size,
                                  sentValues_.begin() + at);
        at += size;
      }
    }
    sentOk_ = group.ok;
    sentValues_ = group.bytes;
    return shared_->api.ownValuesEvent(group.poll, shared_->nowMs(), request_.values,
                                       group.ok ? &group.bytes : nullptr, &included);
  }

  void send() {
    if (out_.empty()) return;
    writing_ = true;
    stallTimer_.expires_after(shared_->limits.streamStall);
    stallTimer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
      if (auto self = weak.lock(); self && !ec) self->close();
    });
    net::async_write(socket_, net::buffer(out_),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->writing_ = false;
                       self->out_.clear();
                       self->stallTimer_.cancel();
                       if (ec) return self->close();
                       self->pump();
                     });
  }

  // A stream client sends nothing more; a read ends only when it goes away.
  void watchForClose() {
    socket_.async_read_some(net::buffer(sink_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->watchForClose();
                            });
  }

  tcp::socket socket_;
  std::shared_ptr<Shared> shared_;
  StreamRequest request_;
  std::uint64_t id_;
  StreamPacer pacer_;
  net::steady_timer stallTimer_;
  std::string out_;
  bool writing_ = false;
  bool closed_ = false;
  bool forgotten_ = false;
  // A change has come that no event has carried yet.
  bool unsent_ = false;
  std::uint64_t seenSequence_ = 0;
  // A stream of its own values: its group, the first poll that reads them, and the values of
  // its last event (whether the link answered).
  std::string groupKey_;
  Shared::ValueGroup* group_ = nullptr;
  std::uint64_t firstPoll_ = 0;
  bool sentOk_ = false;
  std::vector<std::uint8_t> sentValues_;
  std::array<char, 256> sink_;
};

class HttpSession final : public Connection, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<Shared> shared, std::uint64_t arrival)
      : stream_(std::move(socket)), shared_(std::move(shared)), arrival_(arrival) {}
  ~HttpSession() override { forget(); }

  void start() {
    shared_->open[this] = weak_from_this();
    shared_->anonymous[arrival_] = weak_from_this();
    readRequest();
  }

  void close() override {
    forget();
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

  // Makes room for a newer connection. One that has its own answer under way gets no other.
  void turnAway() {
    if (answering_) return close();
    forget();
    tesselnet::turnAway(stream_.socket());
  }

 private:
  // It no longer counts against any limit.
  void forget() {
    shared_->open.erase(this);
    shared_->anonymous.erase(arrival_);
  }

  // A connection that is still anonymous has its head time from its arrival on; a kept one may
  // wait long for its next request, but once that has begun, its head has the same bound.
  void readRequest() {
    request_ = Request{};
    parser_.emplace();
    parser_->header_limit(kMaxHeadBytes);
    parser_->body_limit(kMaxBodyBytes);
    if (shared_->anonymous.contains(arrival_) || buffer_.size() > 0) return readHead();
    stream_.expires_after(shared_->limits.idle);
    stream_.async_read_some(buffer_.prepare(kFirstRead),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->close();
                              self->buffer_.commit(n);
                              self->readHead();
                            });
  }

  void readHead() {
    stream_.expires_after(shared_->limits.head);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHead(ec); });
  }

  // The head decides whether the body is wanted at all: a refused request is answered before
  // its body comes, and a client that waits for "100 Continue" is told to send it.
  void onHead(beast::error_code ec) {
    if (isGone(ec)) return close();
    if (ec) return answer(unreadable(ec), false);
    const auto& message = parser_->get();
    request_.method = std::string(message.method_string());
    request_.target = std::string(message.target());
    request_.authorization = std::string(message[http::field::authorization]);
    request_.host = std::string(message[http::field::host]);
    request_.origin = std::string(message[http::field::origin]);
    request_.lastEventId = std::string(message["Last-Event-ID"]);
    request_.contentType = std::string(message[http::field::content_type]);
    if (auto refused = shared_->api.refusal(request_)) return answer(std::move(*refused), false);
    shared_->anonymous.erase(arrival_);
    if (parser_->is_done()) return onRequest();
    if (!beast::iequals(message[http::field::expect], "100-continue")) return readBody();
    net::async_write(stream_, net::buffer(kContinue),
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       if (error) return self->close();
                       self->readBody();
                     });
  }

  void readBody() {
    stream_.expires_after(shared_->limits.idle);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (isGone(ec)) return self->close();
                       if (ec) return self->answer(unreadable(ec), false);
                       self->request_.body = std::move(self->parser_->get().body());
                       self->onRequest();
                     });
  }

  void onRequest() {
    Reply reply = safely([&]() -> Reply { return shared_->api.handle(request_); });
    if (auto* now = std::get_if<Response>(&reply)) return respond(std::move(*now));
    if (auto* snapshot = std::get_if<SnapshotAnswer>(&reply)) {
      return shared_->awaitSnapshot([self = shared_from_this(), compose = std::move(*snapshot)] {
        self->respond(safely(compose));
      });
    }
    callLink(std::get<LinkCall>(std::move(reply)));
  }

  // The request waits for its own call only; one that has not begun within the limit (the host
  // stalls, and calls queue behind) is taken back, so it is never made, and the client is told.
  // One whose client goes away while it waits is taken back too.
  void callLink(LinkCall call) {
    const LinkWorker::Ticket ticket = shared_->submitWork(
        std::move(call.work), [self = shared_from_this(), finish = std::move(call.finish)](
                                  const LinkResult& result, const CallTimes& times) {
          self->linkTimer_.cancel();
          self->waiting_.reset();
          self->callEnded_ = times.ended;
          self->respond(safely([&] { return finish(result); }));
        });
    waiting_ = ticket;
    linkTimer_.expires_after(shared_->limits.linkQueue);
    linkTimer_.async_wait([self = shared_from_this(), ticket](beast::error_code ec) {
      if (ec || !self->shared_->worker.withdraw(ticket)) return;
      self->waiting_.reset();
      self->respond(errorResponse(503, "the simulator is busy: nothing was sent, try again"));
    });
    // Bytes of a next request show a client that is there: nothing to watch for.
    if (buffer_.size() == 0) watchWhileWaiting();
  }

  // A read stays pending while the request waits for its call: the client's going away shows
  // only so. What it brings (a pipelined request) is kept for the next request and ends the
  // watch; once the answer is out, a read still pending is cancelled.
  void watchWhileWaiting() {
    watching_ = true;
    stream_.expires_after(shared_->limits.idle);
    stream_.async_read_some(buffer_.prepare(kFirstRead),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->onWatched(ec, n);
                            });
  }

  void onWatched(beast::error_code ec, std::size_t n) {
    watching_ = false;
    if (!ec) buffer_.commit(n);
    if (waiting_) {
      if (ec) {
        shared_->worker.withdraw(*waiting_);
        return close();
      }
      if (buffer_.size() == 0) watchWhileWaiting();
      return;
    }
    if (afterWatch_) {
      // Cancelled by the answer: the client is still there.
      if (ec == net::error::operation_aborted && stream_.socket().is_open()) ec = {};
      return std::exchange(afterWatch_, {})(ec);
    }
    watched_ = ec;
  }

  // After an answer: the next request, or the drain before closing. A read still pending from
  // the wait for a call is cancelled first, as the client may send nothing more.
  void afterAnswer(bool keepAlive) {
    const auto next = [keepAlive](HttpSession& session, beast::error_code ec) {
      if (ec) return session.close();
      if (keepAlive) return session.readRequest();
      session.drain();
    };
    if (watching_) {
      afterWatch_ = [this, next](beast::error_code ec) { next(*this, ec); };
      beast::error_code ignored;
      stream_.socket().cancel(ignored);
      return;
    }
    next(*this, std::exchange(watched_, beast::error_code{}));
  }

  void respond(Response response) {
    if (!stream_.socket().is_open()) return;
    if (response.stream && !shared_->roomForGroup(*response.stream)) {
      return answer(errorResponse(503, "too many streamed values"), parser_->get().keep_alive());
    }
    if (response.stream) {
      auto stream = std::make_shared<StreamSession>(stream_.release_socket(), shared_,
                                                    std::move(*response.stream));
      forget();
      return stream->start();
    }
    answer(std::move(response), parser_->get().keep_alive());
  }

  void answer(Response response, bool keepAlive) {
    answering_ = true;
    auto message = std::make_shared<http::response<http::string_body>>(
        answerMessage<http::string_body>(response.status, response.contentType, keepAlive));
    message->body() = std::move(response.body);
    message->prepare_payload();
    // The length a GET would get, and no body: the next answer on the connection follows at once.
    if (request_.method == "HEAD") message->body().clear();
    stream_.expires_after(shared_->limits.idle);
    http::async_write(
        stream_, *message,
        [self = shared_from_this(), message, keepAlive](beast::error_code ec, std::size_t) {
          if (ec) return self->close();
          if (const auto ended = std::exchange(self->callEnded_, std::nullopt)) {
            self->shared_->monitor.figures().answered(
                LinkFigures::nowMs(),
                millisecondsBetween(*ended, std::chrono::steady_clock::now()));
          }
          self->afterAnswer(keepAlive);
        });
  }

  // One deadline for the whole drain: a client that trickles must not hold the slot.
  void drain() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kDrainTime);
    dropRest();
  }

  void dropRest() {
    stream_.async_read_some(net::buffer(sink_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->dropRest();
                            });
  }

  beast::tcp_stream stream_;
  std::shared_ptr<Shared> shared_;
  std::uint64_t arrival_;
  // Whatever the framing, a request never holds more than its head and body may take.
  beast::flat_buffer buffer_{kMaxHeadBytes + kMaxBodyBytes};
  std::optional<http::request_parser<http::string_body>> parser_;
  Request request_;
  // An answer of its own has been written to it, or is under way.
  bool answering_ = false;
  net::steady_timer linkTimer_{stream_.get_executor()};
  // The request's call while it may still be withdrawn or answered.
  std::optional<LinkWorker::Ticket> waiting_;
  // When the call of the answer under way ended: the figures time the answer from there.
  std::optional<std::chrono::steady_clock::time_point> callEnded_;
  // A read is pending from the wait for a call; what follows the answer once it is done, or
  // how it ended when it was done before the answer was out.
  bool watching_ = false;
  std::function<void(beast::error_code)> afterWatch_;
  beast::error_code watched_;
  std::array<char, 4096> sink_;
};

}  // namespace

void HttpServer::Shared::accept() {
  acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !self->acceptor.is_open()) return;
    if (ec) return self->acceptLater();
    self->acceptDelay = milliseconds(0);
    // Accepting goes on whatever becomes of this one.
    self->accept();
    self->admit(std::move(socket));
  });
}

// A lasting fault (no sockets or memory left) must not spin the io thread: the next accept
// waits, twice as long each time, up to a second.
void HttpServer::Shared::acceptLater() {
  acceptDelay = std::clamp(acceptDelay * 2, milliseconds(10), milliseconds(1000));
  acceptTimer.expires_after(acceptDelay);
  acceptTimer.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->accept();
  });
}

// Sockets held in all stay within maxClients, and anonymous connections within three quarters
// of it: the rest is room for clients that have shown the token. When there is no room, the
// anonymous connection that has waited longest for its head makes it; only when clients that
// were served hold every slot is the new one turned away.
void HttpServer::Shared::admit(tcp::socket socket) {
  const int anonymousRoom = limits.maxClients - limits.maxClients / 4;
  if (static_cast<int>(open.size()) >= limits.maxClients ||
      static_cast<int>(anonymous.size()) >= anonymousRoom) {
    if (anonymous.empty()) return turnAway(socket);
    const std::shared_ptr<HttpSession> oldest = anonymous.begin()->second.lock();
    anonymous.erase(anonymous.begin());
    if (oldest) oldest->turnAway();
  }
  std::make_shared<HttpSession>(std::move(socket), shared_from_this(), ++arrivals)->start();
}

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
    std::shared_ptr<LinkWork> work, std::function<void(const LinkResult&, const CallTimes&)> done) {
  return worker.submit(std::move(work), [this, done = std::move(done)](
                                            const LinkResult& result, const CallTimes& times,
                                            std::chrono::steady_clock::time_point queued) {
    monitor.figures().waited(LinkFigures::nowMs(), millisecondsBetween(queued, times.began));
    done(result, times);
  });
}

bool HttpServer::Shared::roomForGroup(const StreamRequest& stream) const {
  if (stream.values.empty() || groups.contains(groupKey(stream.values))) return true;
  std::uint64_t bytes = LinkWork{stream.reads, {}}.blockBytes();
  for (const auto& [key, group] : groups) bytes += group.blockBytes;
  return fitsOneBlock(bytes);
}

HttpServer::Shared::ValueGroup& HttpServer::Shared::joinGroup(const std::string& key,
                                                              const StreamRequest& stream) {
  ValueGroup& group = groups[key];
  if (group.subscribers++ == 0) {
    group.values = stream.values;
    group.reads = stream.reads;
    group.blockBytes = LinkWork{stream.reads, {}}.blockBytes();
  }
  return group;
}

const std::string& HttpServer::Shared::everyValueEvent(ValueGroup& group) {
  if (group.eventPoll != group.poll) {
    group.event = api.ownValuesEvent(group.poll, nowMs(), group.values,
                                     group.ok ? &group.bytes : nullptr, nullptr);
    group.eventPoll = group.poll;
  }
  return group.event;
}

void HttpServer::Shared::leaveGroup(const std::string& key) {
  const auto found = groups.find(key);
  if (found != groups.end() && --found->second.subscribers == 0) groups.erase(found);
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
               self->monitor.takeSnapshot(result, snapshot->reads, self->nowMs());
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
  forEachStream(&StreamSession::onPoll);
  if (!waiters.empty()) requestPoll();
}

// While streams are open, at the poll interval of the fastest: a poll is asked for, and each
// stream writes a keep-alive if one is due (while the link hangs, no poll comes back).
void HttpServer::Shared::tickStreams() {
  if (ticking || streams.empty()) return;
  int fastest = 1;
  for (const auto& [session, weak] : streams) fastest = std::max(fastest, session->rate());
  ticking = true;
  tickTimer.expires_after(milliseconds(pollIntervalMs(fastest)));
  // The next tick is armed first: a fault in this one must not stop the streams for good.
  tickTimer.async_wait([self = shared_from_this()](beast::error_code ec) {
    self->ticking = false;
    if (ec || self->streams.empty()) return;
    self->tickStreams();
    self->forEachStream(&StreamSession::keepAlive);
    self->requestPoll();
  });
}

void HttpServer::Shared::pollForTrack() {
  trackTimer.expires_after(limits.trackPoll);
  trackTimer.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    self->requestPoll();
    self->pollForTrack();
  });
}

void HttpServer::Shared::forEachStream(void (StreamSession::*what)()) {
  std::vector<std::shared_ptr<StreamSession>> sessions;
  for (const auto& [session, weak] : streams) {
    if (auto locked = weak.lock()) sessions.push_back(std::move(locked));
  }
  for (const auto& session : sessions) (*session.*what)();
}

HttpServer::HttpServer(net::io_context& io, Api& api, LinkMonitor& monitor, Link& link,
                       ServerLimits limits)
    : shared_(std::make_shared<Shared>(io, api, monitor, link, limits)) {}

HttpServer::~HttpServer() { stop(); }

namespace {

// "[::1]" as it is written in an address; a name is looked up, its IPv4 address first, as the
// page's address names it. localhost is this computer whatever the hosts file says (a machine
// without an entry for it fails the lookup), so it is never looked up.
std::optional<tcp::endpoint> endpointOf(net::io_context& io, const std::string& address,
                                        std::uint16_t port, beast::error_code& ec) {
  const bool bracketed = address.size() > 2 && address.front() == '[' && address.back() == ']';
  const std::string host = bracketed ? address.substr(1, address.size() - 2) : address;
  if (sameText(host, "localhost")) return tcp::endpoint(net::ip::address_v4::loopback(), port);
  const auto found = tcp::resolver(io).resolve(host, std::to_string(port), ec);
  if (ec || found.empty()) return std::nullopt;
  for (const auto& entry : found) {
    if (entry.endpoint().address().is_v4()) return entry.endpoint();
  }
  return found.begin()->endpoint();
}

}  // namespace

ListenResult HttpServer::listen(const std::string& address, std::uint16_t port) {
  beast::error_code ec;
  const std::optional<tcp::endpoint> found = endpointOf(shared_->io, address, port, ec);
  if (!found) return {"bad address " + address + ": " + ec.message()};
  const tcp::endpoint endpoint = *found;
  tcp::acceptor& acceptor = shared_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  // No SO_REUSEADDR: on Windows it would let a second tesselnet bind the port of the first.
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    beast::error_code ignored;
    acceptor.close(ignored);
    const bool inUse = ec == net::error::address_in_use;
    const std::string reason =
        inUse ? "the port is in use (does a tesselnet run already?)" : ec.message();
    return {"cannot listen on " + address + ":" + std::to_string(port) + ": " + reason, inUse};
  }
  shared_->accept();
  shared_->pollForTrack();
  return {};
}

bool tesselnetAnswers(const std::string& address, std::uint16_t port,
                      std::chrono::milliseconds limit) {
  net::io_context io;
  beast::error_code ec;
  const std::optional<tcp::endpoint> endpoint = endpointOf(io, address, port, ec);
  if (!endpoint) return false;
  beast::tcp_stream stream(io);
  beast::flat_buffer buffer;
  http::request<http::empty_body> request{http::verb::get, "/api/state", 11};
  request.set(http::field::host, "127.0.0.1");
  http::response_parser<http::empty_body> answer;
  bool answered = false;
  // One deadline for all of it: whatever else holds the port may take the request and keep
  // silent.
  stream.expires_after(limit);
  stream.async_connect(*endpoint, [&](beast::error_code connected) {
    if (connected) return;
    http::async_write(stream, request, [&](beast::error_code sent, std::size_t) {
      if (sent) return;
      http::async_read_header(stream, buffer, answer, [&](beast::error_code read, std::size_t) {
        answered = !read && answer.get()[http::field::server] == kServerName;
      });
    });
  });
  io.run();
  return answered;
}

std::uint16_t HttpServer::port() const {
  beast::error_code ec;
  return shared_->acceptor.local_endpoint(ec).port();
}

int HttpServer::connections() const { return static_cast<int>(shared_->open.size()); }

int HttpServer::streamClients() const { return static_cast<int>(shared_->streams.size()); }

void HttpServer::stop() {
  beast::error_code ignored;
  shared_->acceptor.close(ignored);
  shared_->acceptTimer.cancel();
  shared_->pollTimer.cancel();
  shared_->waitTimer.cancel();
  shared_->tickTimer.cancel();
  shared_->trackTimer.cancel();
  shared_->worker.stop();
  shared_->waiters.clear();
  std::vector<std::shared_ptr<Connection>> connections;
  for (const auto& [connection, weak] : shared_->open) {
    if (auto locked = weak.lock()) connections.push_back(std::move(locked));
  }
  for (const auto& connection : connections) connection->close();
}

void runServing(net::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "tesselnet: %s (serving on)\n", error.what());
    }
  }
}

}  // namespace tesselnet
