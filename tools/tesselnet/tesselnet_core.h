// tesselnet's platform-free part: the command line, the access token check, the write list,
// the link's state and values, every API answer as JSON, and the pacing of stream clients.
// The HTTP server and the Windows program only carry bytes to and from it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/tesselnet/link.h"

namespace tesselnet {

enum ExitCode : int { kExitOk = 0, kExitCannotListen = 1, kExitBadArguments = 2 };

constexpr std::uint16_t kDefaultPort = 8017;
constexpr int kDefaultMaxClients = 32;
constexpr std::size_t kMaxHeadBytes = 8 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024;
// Arrays and objects inside each other in a request body; a request needs three.
constexpr int kMaxJsonDepth = 8;
constexpr std::size_t kTokenBytes = 16;
// How long one link call waits for the host: short, as the simulator stalls for seconds while
// it loads scenery, and every call queued behind it waits too.
constexpr unsigned kLinkTimeoutMs = 500;

// Writes inside [offset, offset + size) are allowed.
struct WriteRange {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  bool operator==(const WriteRange&) const = default;
};

class WriteList {
 public:
  WriteList() = default;
  explicit WriteList(std::vector<WriteRange> ranges) : ranges_(std::move(ranges)) {}
  bool empty() const { return ranges_.empty(); }
  bool allows(std::uint32_t offset, std::uint32_t size) const;
  const std::vector<WriteRange>& ranges() const { return ranges_; }

 private:
  std::vector<WriteRange> ranges_;
};

struct Options {
  std::string address = "127.0.0.1";
  std::uint16_t port = kDefaultPort;
  // Set by --listen: every request then carries the token.
  bool tokenRequired = false;
  WriteList writes;
  int maxClients = kDefaultMaxClients;
  bool openBrowser = false;
  bool help = false;
};

struct ParsedOptions {
  Options options;
  std::string error;
  bool ok() const { return error.empty(); }
};
ParsedOptions parseOptions(const std::vector<std::string>& args);

extern const char kUsage[];

// 32 lowercase hex digits.
std::string tokenText(std::span<const std::uint8_t, kTokenBytes> bytes);
// Takes as long for every candidate of the token's length, wherever it differs.
bool tokenMatches(std::string_view expected, std::string_view candidate);

// "http://127.0.0.1:8017/", with "?token=..." when one is needed. A listener on every address
// (0.0.0.0) is reached at `host`: this computer's loopback unless another is named.
std::string pageAddress(const Options& options, std::string_view token, std::string_view host = {});
bool listensOnEveryAddress(const Options& options);

// What the last link call left, as /api/state shows it.
struct LinkState {
  bool host = false;
  bool server = false;
  int lastCode = 0;
  std::string lastResult;
  bool sameLink(const LinkState& other) const {
    return host == other.host && server == other.server;
  }
};

// What one link call left: its TESSEL_ code, whether the host runs, and the code's text.
struct LinkResult {
  int code = 0;
  bool host = false;
  std::string text;
};
// The result of `code`, of a call just made on `link`.
LinkResult linkResult(Link& link, int code);

// Keeps what the link calls left and the newest snapshot of the named values; it calls nothing
// itself. The generation counts changes of host or server presence; the sequence counts changes
// of values.
class LinkMonitor {
 public:
  explicit LinkMonitor(std::string_view version = "1.0");
  void record(const LinkResult& result);
  // The reads of one snapshot, into `bytes` (sized here).
  static std::vector<ReadItem> snapshotReads(std::vector<std::uint8_t>& bytes);
  // Takes in the snapshot those reads gave at `nowMs` (ms since start).
  void takeSnapshot(const LinkResult& result, std::vector<std::uint8_t> bytes, std::uint64_t nowMs);

  const LinkState& state() const { return state_; }
  std::uint64_t generation() const { return generation_; }
  std::uint64_t sequence() const { return sequence_; }
  // The /api/values and /api/state answers of the newest snapshot.
  const std::string& valuesJson() const { return valuesJson_; }
  std::string stateJson(const WriteList& writes) const;

 private:
  void composeValues(std::uint64_t nowMs, bool haveValues);

  std::string version_;
  LinkState state_;
  std::uint64_t generation_ = 1;
  std::uint64_t sequence_ = 1;
  std::vector<std::uint8_t> lastBytes_;
  bool haveLastBytes_ = false;
  std::string valuesJson_;
};

struct Request {
  std::string method;
  std::string target;
  std::string authorization;
  std::string host;
  std::string origin;
  std::string body;
};

struct Response {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  // GET /api/stream accepted: the server streams events at `rate` a second.
  bool stream = false;
  int rate = 0;
};

Response errorResponse(int status, std::string_view reason);

// A request's own call of the link: `run` on the thread that owns the link (it touches nothing
// but the link and buffers of its own), then `finish` with its result, back where the request
// is answered.
struct LinkCall {
  std::function<int(Link&)> run;
  std::function<Response(const LinkResult&)> finish;
};
// Composes the answer from the monitor's newest snapshot.
using SnapshotAnswer = std::function<Response()>;
// How a request is answered: at once, from a snapshot taken after it came (state, values, the
// start of a stream), or after a link call of its own (reads, writes).
using Reply = std::variant<Response, SnapshotAnswer, LinkCall>;

struct PageFile {
  std::string_view name;
  std::string_view contentType;
  std::string_view bytes;
};

// One read of a request, by offset or by name.
struct ReadRequest;

class Api {
 public:
  Api(const Options& options, std::string token, LinkMonitor& monitor,
      std::span<const PageFile> pages);
  Reply handle(const Request& request);
  // What its head alone refuses a request: no token or a wrong one, a Host that is not this
  // computer (without a token), another site's page. The body need not have come.
  std::optional<Response> refusal(const Request& request) const;
  // The first events of a stream: the link state, then the values.
  std::string linkEvent() const;
  std::string valuesEvent() const;

 private:
  Reply read(const Request& request, std::string_view query);
  Reply write(const Request& request);
  Reply readItems(std::vector<ReadRequest> items);

  const Options& options_;
  std::string token_;
  LinkMonitor& monitor_;
  std::span<const PageFile> pages_;
};

// One stream client's pacing: a link event at once when presence changed, values at most
// `rate` a second (in the long run; two may come a quarter interval closer than 1/rate) and only
// when they changed, a keep-alive comment after a quiet spell. Only the newest of each is ever
// sent: nothing queues up behind a slow client.
class StreamPacer {
 public:
  static constexpr std::uint64_t kKeepAliveMs = 15000;
  enum class Event { None, Link, Values, KeepAlive };

  StreamPacer(int rate, std::uint64_t startMs, std::uint64_t keepAliveMs = kKeepAliveMs)
      : intervalMs_(1000 / rate), keepAliveMs_(keepAliveMs), lastWriteMs_(startMs) {}
  // The event to write now (marked as taken), given the monitor's generation and sequence.
  Event take(std::uint64_t nowMs, std::uint64_t generation, std::uint64_t sequence);
  std::uint64_t intervalMs() const { return intervalMs_; }

 private:
  std::uint64_t intervalMs_;
  std::uint64_t keepAliveMs_;
  std::uint64_t sentGeneration_ = 0;
  std::uint64_t sentSequence_ = 0;
  std::optional<std::uint64_t> lastValuesMs_;
  std::optional<std::uint64_t> valuesDueMs_;
  std::uint64_t lastWriteMs_;
};

// The stream rate from "rate=R"; absent: 5. Empty optional for anything but 1 to 50.
std::optional<int> streamRate(std::string_view query);

// The host is asked for the snapshot at most 50 times a second, the fastest stream's rate,
// however many clients want it.
constexpr std::uint64_t kMinPollIntervalMs = 20;

// How often the link is polled for stream clients of the given fastest rate.
std::uint64_t pollIntervalMs(int fastestRate);

}  // namespace tesselnet
