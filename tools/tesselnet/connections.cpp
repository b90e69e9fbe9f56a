#include <algorithm>
#include <array>
#include <boost/asio/write.hpp>
#include <optional>
#include <sstream>
#include <variant>

#include "tools/tesselnet/server_shared.h"

namespace tesselnet {

namespace {

// After the answer to a request that is closed on, the rest of what the client sent is read
// and dropped for a short while: closing with unread bytes would reset the connection and
// lose the answer.
constexpr milliseconds kDrainTime{2000};
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::size_t kFirstRead = 4096;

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

}  // namespace

void closeSocket(tcp::socket& socket) {
  beast::error_code ignored;
  // Under Wine a write still pending on a closed socket never completes, which would keep its
  // session (and the io_context's end) waiting for good; cancelled first, it completes.
  socket.cancel(ignored);
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

bool makeNonBlocking(tcp::socket& socket) {
  beast::error_code ec;
  socket.non_blocking(true, ec);
  return !ec;
}

std::optional<std::size_t> writeAtOnce(tcp::socket& socket, std::string_view bytes) {
  beast::error_code ec;
  const std::size_t sent = socket.write_some(net::buffer(bytes), ec);
  if (ec && ec != net::error::would_block) return std::nullopt;
  return sent;
}

namespace {

// An answer's bytes as they go out. `head`: the length a GET would get, and no body, so that
// the next answer on the connection follows at once.
std::string answerText(Response response, bool keepAlive, bool head) {
  auto message = answerMessage<http::string_body>(response.status, response.contentType, keepAlive);
  message.body() = std::move(response.body);
  message.prepare_payload();
  if (head) message.body().clear();
  std::ostringstream bytes;
  bytes << message;
  return std::move(bytes).str();
}

const std::string& tooManyClientsAnswer() {
  static const std::string text = answerText(errorResponse(503, "too many clients"), false, false);
  return text;
}

// A connection that is not served gets a fixed answer at once and is closed: nothing of it is
// read, and it holds nothing.
void turnAway(tcp::socket& socket) {
  if (makeNonBlocking(socket)) writeAtOnce(socket, tooManyClientsAnswer());
  closeSocket(socket);
}

}  // namespace

class HttpSession final : public Connection, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<Shared> shared, std::uint64_t arrival)
      : stream_(std::move(socket)), shared_(std::move(shared)), arrival_(arrival) {}
  ~HttpSession() override { forget(); }

  void start() {
    shared_->open[this] = weak_from_this();
    shared_->anonymous[arrival_] = weak_from_this();
    nonBlocking_ = makeNonBlocking(stream_.socket());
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
  // Its answer is made on the link worker, right after the call; here it is only written.
  void callLink(LinkCall call) {
    const bool keepAlive = parser_->get().keep_alive();
    auto text = std::make_shared<std::string>();
    const LinkWorker::Ticket ticket = shared_->submitWork(
        std::move(call.work),
        [self = shared_from_this(), text, keepAlive](const LinkResult& result,
                                                     const CallTimes& times) {
          self->linkTimer_.cancel();
          self->waiting_.reset();
          self->callEnded_ = times.ended;
          self->shared_->monitor.record(result);
          if (!self->stream_.socket().is_open()) return;
          if (text->empty()) {
            return self->answer(errorResponse(500, "the request could not be answered"), keepAlive);
          }
          self->write(std::move(*text), keepAlive);
        },
        [text, answer = std::move(call.answer), keepAlive,
         head = request_.method == "HEAD"](const LinkResult& result) {
          *text = answerText(safely([&] { return answer(result); }), keepAlive, head);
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
  // watch; once the answer is out, a read still pending goes on as the next request's.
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
      // Cancelled before the drain: the client is still there.
      if (ec == net::error::operation_aborted && stream_.socket().is_open()) ec = {};
      return std::exchange(afterWatch_, {})(ec);
    }
    watched_ = ec;
  }

  // After an answer: the next request, or the drain before closing. A read still pending from
  // the wait for a call is the next request's first read when the connection is kept: taken
  // over, it costs the system nothing, where cancelling it and reading anew cost two calls of
  // its own (under Wine, each a round trip to the server), and most of an answer's time. Before
  // the drain it is cancelled, as the client may send nothing more.
  void afterAnswer(bool keepAlive) {
    const auto next = [keepAlive](HttpSession& session, beast::error_code ec) {
      if (ec) return session.close();
      if (keepAlive) return session.readRequest();
      session.drain();
    };
    if (watching_ && keepAlive) {
      afterWatch_ = [this](beast::error_code ec) {
        if (ec) return close();
        readRequest();
      };
      return;
    }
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
      forget();
      return shared_->startStream(stream_.release_socket(), std::move(*response.stream));
    }
    answer(std::move(response), parser_->get().keep_alive());
  }

  void answer(Response response, bool keepAlive) {
    write(answerText(std::move(response), keepAlive, request_.method == "HEAD"), keepAlive);
  }

  void write(std::string text, bool keepAlive) {
    answering_ = true;
    if (nonBlocking_) {
      const std::optional<std::size_t> sent = writeAtOnce(stream_.socket(), text);
      if (!sent) return close();
      text.erase(0, *sent);
      if (text.empty()) return written(keepAlive);
    }
    auto bytes = std::make_shared<std::string>(std::move(text));
    stream_.expires_after(shared_->limits.idle);
    net::async_write(
        stream_, net::buffer(*bytes),
        [self = shared_from_this(), bytes, keepAlive](beast::error_code ec, std::size_t) {
          if (ec) return self->close();
          self->written(keepAlive);
        });
  }

  void written(bool keepAlive) {
    if (const auto ended = std::exchange(callEnded_, std::nullopt)) {
      shared_->monitor.figures().answered(
          nowMs(), millisecondsBetween(*ended, std::chrono::steady_clock::now()));
    }
    afterAnswer(keepAlive);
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
  bool nonBlocking_ = false;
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

}  // namespace tesselnet
