#include <algorithm>
#include <array>
#include <boost/asio/write.hpp>
#include <sstream>

#include "tools/tesselnet/server_shared.h"

namespace tesselnet {

namespace {

constexpr int kStreamSendBuffer = 4 * 1024;

// The key of a stream's values list: streams that asked for the same values share one group.
std::string groupKey(const std::vector<ReadRequest>& values) {
  std::string key;
  for (const ReadRequest& value : values) {
    key += std::to_string(value.offset) + ':' + std::to_string(value.size) + ',';
  }
  return key;
}

}  // namespace

class StreamSession final : public Connection, public std::enable_shared_from_this<StreamSession> {
 public:
  StreamSession(tcp::socket socket, std::shared_ptr<Shared> shared, StreamRequest request)
      : socket_(std::move(socket)),
        shared_(std::move(shared)),
        request_(std::move(request)),
        id_(++shared_->streamIds),
        pacer_(request_.rate, nowMs(),
               static_cast<std::uint64_t>(shared_->limits.keepAlive.count())),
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
    nonBlocking_ = makeNonBlocking(socket_);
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
          pacer_.take(nowMs(), shared_->monitor.generation(), sequence);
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
    if (pacer_.takeKeepAlive(nowMs()) == StreamPacer::Event::KeepAlive) out_ = kKeepAlive;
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

  // The number of the newest values it may send, 0 until its own values have first been read:
  // counting their changes for a stream of changes, their readings for one of every period (so
  // that a link that hangs sends nothing again).
  std::uint64_t valuesSequence() const {
    if (!ownValues()) {
      return request_.changesOnly ? shared_->monitor.sequence() : shared_->monitor.snapshots();
    }
    if (group_->poll < firstPoll_) return 0;
    return request_.changesOnly ? group_->changes : group_->poll;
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
    return shared_->api.ownValuesEvent(group.poll, nowMs(), request_.values,
                                       group.ok ? &group.bytes : nullptr, &included);
  }

  void send() {
    if (out_.empty()) return;
    if (nonBlocking_) {
      const std::optional<std::size_t> sent = writeAtOnce(socket_, out_);
      if (!sent) return close();
      out_.erase(0, *sent);
      if (out_.empty()) return;
    }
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
  bool nonBlocking_ = false;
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

void HttpServer::Shared::startStream(tcp::socket socket, StreamRequest request) {
  std::make_shared<StreamSession>(std::move(socket), shared_from_this(), std::move(request))
      ->start();
}

bool HttpServer::Shared::roomForGroup(const StreamRequest& stream) const {
  if (stream.values.empty() || groups.contains(groupKey(stream.values))) return true;
  std::uint64_t bytes = stream.reads.blockBytes();
  for (const auto& [key, group] : groups) bytes += group.reads.blockBytes();
  return fitsOneBlock(bytes);
}

HttpServer::Shared::ValueGroup& HttpServer::Shared::joinGroup(const std::string& key,
                                                              const StreamRequest& stream) {
  ValueGroup& group = groups[key];
  if (group.subscribers++ == 0) {
    group.values = stream.values;
    group.reads = stream.reads;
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

void HttpServer::Shared::forEachStream(void (StreamSession::*what)()) {
  std::vector<std::shared_ptr<StreamSession>> sessions;
  for (const auto& [session, weak] : streams) {
    if (auto locked = weak.lock()) sessions.push_back(std::move(locked));
  }
  for (const auto& session : sessions) (*session.*what)();
}

void HttpServer::Shared::streamsPolled() { forEachStream(&StreamSession::onPoll); }

}  // namespace tesselnet
