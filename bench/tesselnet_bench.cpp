// tesselnet.exe on loopback against Tessel in the stand-in fs9.exe, each measurement twice in
// one run: with tesselnet as it starts by default, where one link call serves every request
// waiting for it, and with --one-call-per-request, each request a call of its own, so that the
// ratio shows. Each mode gets a fresh tesselnet (writes allowed at altitude), the same host.
// (1) 16 keep-alive clients posting /api/read of 10 values: reads answered a second, host calls
//     a second (the "calls" of /api/stats before and after), a read's 99th percentile.
// (2) 64 stream clients at 20 updates a second, of changes only, while altitude changes 20 times
//     a second in the host: the delay from a change to its arrival. (A stream of every period
//     sends on its own schedule: a change waits up to a period for it, whatever the server.)
// (3) a writer posting /api/write at 25 a second while 16 streams and 4 readers run.
// (4) by default only, as it asks for chosen values: a stream client that takes nothing for 30 s
//     while altitude keeps changing, then reads on: how long until the value the host holds
//     then comes, and how much (taken in by the sockets meanwhile) comes before it.
// Goals: reads at least 2000 a second with at most 100 host calls a second and a 99th
// percentile under 30 ms; the stream's 99th percentile under 25 ms. (16 clients that each wait
// for their answer are at most 16 requests a call: 1600 a second at 100 calls.)
// Every answer is checked; exit 1 after a bad one (the mode that had it stops there).
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
// After Asio, which brings winsock2.h before windows.h.
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/tesselclient/tessel_client.h"
#include "simhost/child_process_win.h"
#include "simhost/standin_process_win.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char kHostFolder[] = "runs\\tesselnet_bench\\";
constexpr DWORD kWaitLimitMs = 60000;
constexpr std::uint32_t kAircraftAltitude = 0x0574;
constexpr std::int32_t kFirstAltitude = 1000;
constexpr int kMaxClients = 100;

constexpr int kReadClients = 16;
constexpr auto kReadTime = 5s;

constexpr int kStreamClients = 64;
constexpr int kStreamRate = 20;
constexpr int kChanges = 200;  // 20 a second: ten seconds
constexpr auto kChangeInterval = 50ms;

constexpr int kBusyStreams = 16;
constexpr int kBusyReaders = 4;
constexpr int kWriteRate = 25;
constexpr int kWrites = 125;  // five seconds

constexpr auto kStall = 30s;
// A reader that read on and got nothing fresh within this long has met a fault.
constexpr auto kCatchUpLimit = 10s;

// Values written by phase, so that each phase knows its own.
constexpr std::int32_t kStreamBase = 20000;
constexpr std::int32_t kWriteBase = 30000;
constexpr std::int32_t kStallBase = 40000;

const char kReadBody[] =
    R"({"offsets": [{"name": "latitude"}, {"name": "longitude"}, {"name": "altitude"},
        {"name": "groundAltitude"}, {"name": "heading"}, {"name": "bank"}, {"name": "groundSpeed"},
        {"name": "verticalSpeed"}, {"name": "onGround"}, {"offset": "0x0D64", "size": 4}]})";
constexpr std::size_t kAltitudeItem = 2;

struct Mode {
  const char* header;
  const char* option;  // added to tesselnet's command line
  bool oneCallPerRequest;
};
constexpr Mode kModes[] = {{"== coalescing", "", false},
                           {"== one call per request", " --one-call-per-request", true}};

tcp::endpoint loopback(std::uint16_t port) {
  return tcp::endpoint(net::ip::make_address("127.0.0.1"), port);
}

std::uint16_t freePort() {
  net::io_context io;
  tcp::acceptor acceptor(io, loopback(0));
  return acceptor.local_endpoint().port();
}

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t at =
      static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

std::string hexOf(std::int64_t value, int size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// `json[key]`, or null when `json` is no object or has no such key.
const Json& field(const Json& json, const char* key) {
  static const Json kNone;
  if (!json.is_object()) return kNone;
  const auto found = json.find(key);
  return found == json.end() ? kNone : *found;
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// tesselnet.exe as a child process, its output in a file of its own.
class TesselnetProcess {
 public:
  // Empty when it said where it listens, else why not.
  std::string start(std::uint16_t port, const Mode& mode, const std::string& logName) {
    log_ = std::string(kHostFolder) + logName;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(log_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const std::string error = process_.start(
        "tesselnet.exe --listen 127.0.0.1:" + std::to_string(port) + " --max-clients " +
            std::to_string(kMaxClients) + " --allow-write 0x0574:4" + mode.option,
        simhost::ChildOptions::withOutput(out, out));
    CloseHandle(out);
    if (!error.empty()) return "tesselnet.exe did not start: " + error;
    const auto end = Clock::now() + std::chrono::milliseconds(kWaitLimitMs);
    while (Clock::now() < end) {
      const std::string said = output();
      const std::size_t at = said.find("?token=");
      if (at != std::string::npos && said.size() >= at + 7 + 32) {
        token = said.substr(at + 7, 32);
        return {};
      }
      if (process_.waitForEnd(20)) return "tesselnet ended: " + output();
    }
    return "tesselnet.exe said nothing within the limit";
  }

  // Empty while it runs, else what it said.
  std::string ended() const {
    if (!process_.ended()) return {};
    return "tesselnet ended with code " + std::to_string(process_.exitCode()) + ": " + output();
  }

  void stop() { process_.stop(simhost::ChildProcess::kStoppedExitCode, kWaitLimitMs); }

  std::string token;

 private:
  std::string output() const {
    std::ifstream file(log_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::string log_;
  simhost::ChildProcess process_;
};

// One keep-alive connection whose requests carry the token.
class HttpClient {
 public:
  HttpClient(std::uint16_t port, std::string token) : stream_(io_), token_(std::move(token)) {
    stream_.connect(loopback(port), error_);
  }

  // The answer, or nothing once the connection failed.
  std::optional<http::response<http::string_body>> exchange(http::verb verb,
                                                            const std::string& target,
                                                            const std::string& body = {}) {
    if (error_) return std::nullopt;
    http::request<http::string_body> request{verb, target, 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::authorization, "Bearer " + token_);
    if (!body.empty()) request.set(http::field::content_type, "application/json");
    request.keep_alive(true);
    request.body() = body;
    request.prepare_payload();
    http::response<http::string_body> response;
    http::write(stream_, request, error_);
    if (!error_) http::read(stream_, buffer_, response, error_);
    if (error_) return std::nullopt;
    return response;
  }

  std::string error() const { return error_.message(); }

 private:
  net::io_context io_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::string token_;
  beast::error_code error_;
};

// GET /api/stats, checked: "calls" a count, "oneCallPerRequest" the mode tesselnet was started
// in. Empty when it was so, else what it answered.
std::string fetchStats(HttpClient& client, const Mode& mode, Json& stats) {
  const auto response = client.exchange(http::verb::get, "/api/stats");
  if (!response) return "GET /api/stats failed: " + client.error();
  stats = Json::parse(response->body(), nullptr, false);
  if (response->result_int() != 200 || !field(stats, "calls").is_number_unsigned() ||
      field(stats, "oneCallPerRequest") != mode.oneCallPerRequest) {
    return "GET /api/stats answered " + std::to_string(response->result_int()) + ": " +
           response->body();
  }
  return {};
}

// A keep-alive client posting reads until `stop`; `good` judges each answer.
struct ReadLoop {
  long long answered = 0;
  std::string fault;
  std::vector<double> latenciesMs;
};

ReadLoop readLoop(std::uint16_t port, const std::string& token,
                  const std::function<bool(const Json&)>& good, const std::atomic<bool>& stop) {
  ReadLoop loop;
  HttpClient client(port, token);
  while (!stop) {
    const Clock::time_point sent = Clock::now();
    const auto response = client.exchange(http::verb::post, "/api/read", kReadBody);
    if (!response) {
      loop.fault = "a read failed: " + client.error();
      return loop;
    }
    loop.latenciesMs.push_back(milliseconds(Clock::now() - sent));
    if (response->result_int() != 200 || !good(Json::parse(response->body(), nullptr, false))) {
      loop.fault =
          "a read answered " + std::to_string(response->result_int()) + ": " + response->body();
      return loop;
    }
    ++loop.answered;
  }
  return loop;
}

// One block of a stream after the answer's head: an event, or a comment alone (no data).
struct SentEvent {
  std::string id;
  std::string name;
  std::string data;
  bool hasData = false;
  std::size_t bytes = 0;  // on the wire, the blank line included
};

SentEvent parsedEvent(std::string_view block) {
  SentEvent event;
  event.bytes = block.size() + 2;
  while (!block.empty()) {
    const std::size_t end = std::min(block.find('\n'), block.size());
    const std::string_view line = block.substr(0, end);
    block.remove_prefix(std::min(end + 1, block.size()));
    if (line.starts_with(':')) continue;
    const std::size_t colon = std::min(line.find(':'), line.size());
    const std::string_view field = line.substr(0, colon);
    std::string_view value = line.substr(std::min(colon + 1, line.size()));
    if (value.starts_with(' ')) value.remove_prefix(1);
    if (field == "id") event.id = value;
    if (field == "event") event.name = value;
    if (field == "data") {
      if (event.hasData) event.data += '\n';
      event.data += value;
      event.hasData = true;
    }
  }
  return event;
}

// The handler of a stream's blocks, on the io thread: empty when the block was good, else what
// was wrong with it.
using EventHandler = std::function<std::string(const SentEvent&, Clock::time_point arrived)>;

// A stream client on an io thread shared with others; each block is timed as its bytes arrive.
class StreamClient {
 public:
  StreamClient(net::io_context& io, std::uint16_t port, const std::string& token,
               const std::string& query, EventHandler handler)
      : socket_(io), handler_(std::move(handler)) {
    beast::error_code ec;
    socket_.connect(loopback(port), ec);
    const std::string request =
        "GET /api/stream?" + query + "&token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (!ec) net::write(socket_, net::buffer(request), ec);
    if (ec) {
      fault = "a stream did not connect: " + ec.message();
      return;
    }
    read();
  }

  // These three on the io thread. A paused client takes nothing more from its socket once the
  // read under way is done.
  void pause() { paused_ = true; }
  void resume() {
    paused_ = false;
    if (!reading_ && !ended) read();
  }
  void close() {
    closing_ = true;
    beast::error_code ignored;
    socket_.close(ignored);
  }

  int events = 0;
  std::string fault;
  bool headSeen = false;
  bool ended = false;  // by tesselnet

 private:
  void read() {
    reading_ = true;
    socket_.async_read_some(net::buffer(chunk_), [this](beast::error_code ec, std::size_t n) {
      reading_ = false;
      if (ec) {
        ended = !closing_;
        return;
      }
      const Clock::time_point now = Clock::now();
      text_.append(chunk_.data(), n);
      take(now);
      if (!paused_) read();
    });
  }

  void take(Clock::time_point now) {
    if (!headSeen) {
      const std::size_t end = text_.find("\r\n\r\n");
      if (end == std::string::npos) return;
      if (!text_.starts_with("HTTP/1.1 200") && fault.empty()) {
        fault = "the stream answered " + text_.substr(0, text_.find('\r'));
      }
      text_.erase(0, end + 4);
      headSeen = true;
    }
    for (std::size_t end; (end = text_.find("\n\n")) != std::string::npos;) {
      const SentEvent event = parsedEvent(std::string_view(text_).substr(0, end));
      text_.erase(0, end + 2);
      if (event.name == "values") ++events;
      std::string problem = handler_(event, now);
      if (!problem.empty() && fault.empty()) fault = std::move(problem);
    }
  }

  tcp::socket socket_;
  EventHandler handler_;
  std::array<char, 8192> chunk_{};
  std::string text_;
  bool paused_ = false;
  bool reading_ = false;
  bool closing_ = false;
};

// Stream clients on an io thread of their own.
class StreamClients {
 public:
  void add(std::uint16_t port, const std::string& token, const std::string& query,
           EventHandler handler) {
    clients_.push_back(std::make_unique<StreamClient>(io_, port, token, query, std::move(handler)));
  }
  void run() {
    thread_ = std::thread([this] { io_.run(); });
  }
  // Runs `call` on the io thread and waits for it.
  void onIoThread(const std::function<void()>& call) {
    std::promise<void> done;
    net::post(io_, [&] {
      call();
      done.set_value();
    });
    done.get_future().wait();
  }
  // Closes them all; the first fault of any of them, or a client without values events.
  std::string stop() {
    onIoThread([this] {
      for (auto& client : clients_) client->close();
    });
    work_.reset();
    thread_.join();
    for (const auto& client : clients_) {
      if (!client->fault.empty()) return client->fault;
      if (!client->headSeen) return "a stream client got no answer";
      if (client->events == 0) return "a stream client got no values event";
    }
    return {};
  }
  StreamClient& front() { return *clients_.front(); }
  int events() const {
    int total = 0;
    for (const auto& client : clients_) total += client->events;
    return total;
  }
  ~StreamClients() {
    if (thread_.joinable()) stop();
  }

 private:
  net::io_context io_;
  net::executor_work_guard<net::io_context::executor_type> work_ = net::make_work_guard(io_);
  std::vector<std::unique_ptr<StreamClient>> clients_;
  std::thread thread_;
};

// Today's values event: data.values an object of named values. The altitude it says, or why
// it is not a good event.
std::string plainAltitude(const SentEvent& event, std::int64_t& altitude) {
  const Json data = Json::parse(event.data, nullptr, false);
  const Json& given = field(field(data, "values"), "altitude");
  if (!given.is_number()) return "a bad values event: " + event.data;
  const double value = given.get<double>();
  if (value != std::floor(value)) return "altitude not whole: " + event.data;
  altitude = static_cast<std::int64_t>(value);
  return {};
}

// A values event of values=altitude: one item, altitude as asked, its hex bytes its value; an
// id, when given, its sequence, and sequences rising.
std::string chosenAltitude(const SentEvent& event, std::uint64_t& lastSequence,
                           std::int64_t& altitude) {
  const Json data = Json::parse(event.data, nullptr, false);
  const auto bad = [&](const char* what) { return std::string(what) + ": " + event.data; };
  const Json& values = field(data, "values");
  if (!field(data, "link").is_object() || !field(data, "sequence").is_number_unsigned() ||
      !values.is_array()) {
    return bad("a bad values event");
  }
  const std::uint64_t sequence = data["sequence"].get<std::uint64_t>();
  if (!event.id.empty() && event.id != std::to_string(sequence)) return bad("id not its sequence");
  if (sequence <= lastSequence) return bad("the sequence went back");
  lastSequence = sequence;
  if (values.size() != 1) return bad("not altitude alone");
  const Json& item = values[0];
  if (field(item, "name") != "altitude" || field(item, "offset") != "0x0574" ||
      field(item, "size") != 4 || !field(item, "value").is_number_integer() ||
      !field(item, "hex").is_string()) {
    return bad("a bad altitude item");
  }
  altitude = item["value"].get<std::int64_t>();
  if (lowered(item["hex"].get<std::string>()) != hexOf(altitude, 4)) {
    return bad("hex bytes not the value");
  }
  return {};
}

// What a mode measured.
struct Results {
  bool ran = false;
  double readsPerSecond = 0;
  double callsPerSecond = 0;
  double readP99 = 0;
  double streamP50 = 0;
  double streamP99 = 0;
  double writesPerSecond = 0;
  double writeP99 = 0;
};

// One mode: its tesselnet and the host's session the bench changes values through.
class Run {
 public:
  Run(const Mode& mode, TesselnetProcess& tesselnet, std::uint16_t port, TesselSession session)
      : mode_(mode), tesselnet_(tesselnet), port_(port), session_(session) {}

  // Each empty when done and every answer was good, else what was wrong.
  std::string reads(Results& results);
  std::string streams(Results& results);
  std::string writes(Results& results);
  std::string stalledReader();
  std::string stats();

 private:
  // What the host holds: a snapshot taken before a phase set its own may still show it.
  std::int32_t hostAltitude() {
    std::int32_t value = 0;
    tessel_read(session_, kAircraftAltitude, 4, &value);
    return value;
  }
  std::string setAltitude(std::int32_t value) {
    const int code = tessel_write(session_, kAircraftAltitude, 4, &value);
    return code == TESSEL_OK ? std::string{}
                             : std::string("tessel_write: ") + tessel_error_text(code);
  }

  const Mode& mode_;
  TesselnetProcess& tesselnet_;
  std::uint16_t port_;
  TesselSession session_;
  Json expected_;  // the answer to kReadBody at kFirstAltitude
};

std::string Run::reads(Results& results) {
  if (std::string error = setAltitude(kFirstAltitude); !error.empty()) return error;
  HttpClient client(port_, tesselnet_.token);
  // The expected answer is the first one, checked against the link's own reading.
  const auto first = client.exchange(http::verb::post, "/api/read", kReadBody);
  if (!first) return "the first read failed: " + client.error();
  expected_ = Json::parse(first->body(), nullptr, false);
  std::int32_t linkAltitude = 0;
  tessel_read(session_, kAircraftAltitude, 4, &linkAltitude);
  const Json& values = field(expected_, "values");
  if (first->result_int() != 200 || !values.is_array() || values.size() != 10 ||
      field(values[kAltitudeItem], "value") != linkAltitude || linkAltitude != kFirstAltitude) {
    return "the first read answered " + std::to_string(first->result_int()) + ": " + first->body();
  }

  Json before, after;
  if (std::string error = fetchStats(client, mode_, before); !error.empty()) return error;
  std::atomic<bool> stop = false;
  std::vector<ReadLoop> loops(kReadClients);
  const auto same = [this](const Json& answer) { return answer == expected_; };
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < kReadClients; ++i) {
    threads.emplace_back([&, i] { loops[i] = readLoop(port_, tesselnet_.token, same, stop); });
  }
  std::this_thread::sleep_for(kReadTime);
  stop = true;
  for (std::thread& thread : threads) thread.join();
  const double took = seconds(Clock::now() - start);
  if (std::string error = fetchStats(client, mode_, after); !error.empty()) return error;

  long long answered = 0;
  std::vector<double> latencies;
  for (const ReadLoop& loop : loops) {
    if (!loop.fault.empty()) return loop.fault;
    answered += loop.answered;
    latencies.insert(latencies.end(), loop.latenciesMs.begin(), loop.latenciesMs.end());
  }
  const auto callsBefore = before["calls"].get<std::uint64_t>();
  const auto callsAfter = after["calls"].get<std::uint64_t>();
  // Every read needs the host; with a call each, the count can be no less than the reads.
  const auto leastCalls = static_cast<std::uint64_t>(mode_.oneCallPerRequest ? answered : 1);
  if (answered == 0 || callsAfter < callsBefore || callsAfter - callsBefore < leastCalls) {
    return "host calls went from " + std::to_string(callsBefore) + " to " +
           std::to_string(callsAfter) + " over " + std::to_string(answered) + " reads";
  }
  results.readsPerSecond = static_cast<double>(answered) / took;
  results.callsPerSecond = static_cast<double>(callsAfter - callsBefore) / took;
  results.readP99 = percentile(latencies, 0.99);
  std::printf("reads %d clients: %.0f a second, host calls %.0f a second, p99 %.1f ms\n",
              kReadClients, results.readsPerSecond, results.callsPerSecond, results.readP99);
  std::printf("  (%lld reads of 10 values in %.1f s, each checked; median %.1f ms)\n", answered,
              took, percentile(latencies, 0.5));
  return {};
}

std::string Run::streams(Results& results) {
  std::mutex mutex;
  std::map<std::int64_t, Clock::time_point> changedAt;
  std::vector<double> delaysMs;
  const std::int32_t before = hostAltitude();
  if (std::string error = setAltitude(kStreamBase); !error.empty()) return error;
  StreamClients clients;
  for (int i = 0; i < kStreamClients; ++i) {
    // Each value is timed at its first arrival on each client.
    auto arrived = [&, last = std::optional<std::int64_t>()](
                       const SentEvent& event, Clock::time_point now) mutable -> std::string {
      if (event.name != "values") return {};
      std::int64_t altitude = 0;
      if (std::string fault = plainAltitude(event, altitude); !fault.empty()) return fault;
      if (altitude == last) return {};
      last = altitude;
      std::lock_guard lock(mutex);
      const auto found = changedAt.find(altitude);
      if (found != changedAt.end()) {
        delaysMs.push_back(milliseconds(now - found->second));
      } else if (altitude != kStreamBase && altitude != before) {
        return "a stream said altitude " + std::to_string(altitude) + ", never written";
      }
      return {};
    };
    clients.add(port_, tesselnet_.token, "rate=" + std::to_string(kStreamRate) + "&changes=1",
                arrived);
  }
  clients.run();
  std::this_thread::sleep_for(500ms);  // every client past its first events

  std::string writeError;
  const Clock::time_point start = Clock::now();
  for (int i = 1; i <= kChanges && writeError.empty(); ++i) {
    std::this_thread::sleep_until(start + i * kChangeInterval);
    const std::int32_t value = kStreamBase + i;
    {
      std::lock_guard lock(mutex);
      changedAt[value] = Clock::now();
    }
    writeError = setAltitude(value);
  }
  std::this_thread::sleep_for(500ms);  // the last change's events
  if (std::string fault = clients.stop(); !fault.empty()) return fault;
  if (!writeError.empty()) return writeError;
  if (delaysMs.empty()) return "no change arrived on a stream";
  results.streamP50 = percentile(delaysMs, 0.5);
  results.streamP99 = percentile(delaysMs, 0.99);
  std::printf("stream %d clients: p50 %.1f ms, p99 %.1f ms\n", kStreamClients, results.streamP50,
              results.streamP99);
  std::printf(
      "  (%d changes in %.1f s at %d updates a second; %zu timed arrivals of %d events, "
      "largest %.1f ms)\n",
      kChanges, seconds(kChanges * kChangeInterval), kStreamRate, delaysMs.size(), clients.events(),
      percentile(delaysMs, 1.0));
  return {};
}

std::string Run::writes(Results& results) {
  const std::int32_t before = hostAltitude();
  if (std::string error = setAltitude(kFirstAltitude); !error.empty()) return error;
  // Every altitude a reader or a stream may see: a value joins before its write is sent.
  std::mutex mutex;
  std::set<std::int64_t> written{before, kFirstAltitude};
  const auto known = [&](std::int64_t altitude) {
    std::lock_guard lock(mutex);
    return written.count(altitude) != 0;
  };

  StreamClients streams;
  for (int i = 0; i < kBusyStreams; ++i) {
    streams.add(port_, tesselnet_.token, "rate=" + std::to_string(kStreamRate),
                [&](const SentEvent& event, Clock::time_point) -> std::string {
                  if (event.name != "values") return {};
                  std::int64_t altitude = 0;
                  if (std::string fault = plainAltitude(event, altitude); !fault.empty()) {
                    return fault;
                  }
                  if (!known(altitude)) return "a stream said altitude " + std::to_string(altitude);
                  return {};
                });
  }
  streams.run();
  // Readers: the answer as before the writes, but altitude any value written.
  const auto good = [&](const Json& answer) {
    const Json& values = field(answer, "values");
    if (!values.is_array() || values.size() != 10) return false;
    for (std::size_t i = 0; i < 10; ++i) {
      if (i != kAltitudeItem && values[i] != expected_["values"][i]) return false;
    }
    const Json& altitude = values[kAltitudeItem];
    const Json& value = field(altitude, "value");
    return field(altitude, "name") == "altitude" && value.is_number_integer() &&
           known(value.get<std::int64_t>());
  };
  std::atomic<bool> stop = false;
  std::vector<ReadLoop> loops(kBusyReaders);
  std::vector<std::thread> readers;
  for (int i = 0; i < kBusyReaders; ++i) {
    readers.emplace_back([&, i] { loops[i] = readLoop(port_, tesselnet_.token, good, stop); });
  }
  std::this_thread::sleep_for(500ms);

  HttpClient writer(port_, tesselnet_.token);
  std::vector<double> latencies;
  std::string fault;
  const auto interval = std::chrono::microseconds(1000000 / kWriteRate);
  const Clock::time_point start = Clock::now();
  for (int i = 1; i <= kWrites && fault.empty(); ++i) {
    std::this_thread::sleep_until(start + i * interval);
    const std::int32_t value = kWriteBase + i;
    {
      std::lock_guard lock(mutex);
      written.insert(value);
    }
    const std::string body =
        R"({"writes": [{"offset": "0x0574", "size": 4, "value": )" + std::to_string(value) + "}]}";
    const Clock::time_point sent = Clock::now();
    const auto response = writer.exchange(http::verb::post, "/api/write", body);
    if (!response) {
      fault = "a write failed: " + writer.error();
      break;
    }
    latencies.push_back(milliseconds(Clock::now() - sent));
    if (response->result_int() != 200 ||
        Json::parse(response->body(), nullptr, false) != Json{{"written", 1}}) {
      fault =
          "a write answered " + std::to_string(response->result_int()) + ": " + response->body();
    }
  }
  const double took = seconds(Clock::now() - start);
  stop = true;
  for (std::thread& thread : readers) thread.join();
  const std::string streamFault = streams.stop();
  if (!fault.empty()) return fault;
  for (const ReadLoop& loop : loops) {
    if (!loop.fault.empty()) return loop.fault;
    if (loop.answered == 0) return "a reader got no answer while the writes ran";
  }
  if (!streamFault.empty()) return streamFault;
  std::int32_t inHost = 0;
  tessel_read(session_, kAircraftAltitude, 4, &inHost);
  if (inHost != kWriteBase + kWrites) {
    return "after the writes the host has altitude " + std::to_string(inHost);
  }
  results.writesPerSecond = static_cast<double>(latencies.size()) / took;
  results.writeP99 = percentile(latencies, 0.99);
  std::printf("writes at %d Hz: %.1f a second answered, p99 %.1f ms\n", kWriteRate,
              results.writesPerSecond, results.writeP99);
  long long reads = 0;
  for (const ReadLoop& loop : loops) reads += loop.answered;
  std::printf(
      "  (%zu writes in %.1f s beside %d streams and %d readers, %lld reads; median "
      "%.1f ms)\n",
      latencies.size(), took, kBusyStreams, kBusyReaders, reads, percentile(latencies, 0.5));
  return {};
}

std::string Run::stalledReader() {
  // altitude changes 20 times a second from another thread for the whole of it, each value
  // above the one before.
  std::mutex mutex;
  std::map<std::int64_t, Clock::time_point> changedAt;
  std::atomic<bool> stopChanging = false;
  std::string changeError;
  const std::int32_t before = hostAltitude();
  if (std::string error = setAltitude(kStallBase); !error.empty()) return error;
  std::thread changer([&] {
    const Clock::time_point start = Clock::now();
    for (int i = 1; !stopChanging; ++i) {
      std::this_thread::sleep_until(start + i * kChangeInterval);
      const std::int32_t value = kStallBase + i;
      {
        std::lock_guard lock(mutex);
        changedAt[value] = Clock::now();
      }
      if (std::string error = setAltitude(value); !error.empty()) {
        changeError = error;
        return;
      }
    }
  });

  // What came after reading on, up to the value the host held when the reader read on: what the
  // sockets took in while the reader took nothing comes first, whatever tesselnet does.
  struct Backlog {
    int events = 0;
    std::size_t bytes = 0;
    std::optional<double> ms;  // the time since reading on
    void add(const SentEvent& event) {
      if (event.name == "values") ++events;
      bytes += event.bytes;
    }
    double kib() const { return static_cast<double>(bytes) / 1024; }
  };
  enum class Stage { Reading, Stalled, ReadingOn };
  Stage stage = Stage::Reading;
  Clock::time_point readOn;
  std::int64_t heldOnReadingOn = 0;
  Backlog caughtUp;
  std::uint64_t sequence = 0;
  StreamClients clients;
  clients.add(port_, tesselnet_.token, "rate=" + std::to_string(kStreamRate) + "&values=altitude",
              [&](const SentEvent& event, Clock::time_point now) -> std::string {
                const bool values = event.name == "values";
                std::int64_t altitude = kStallBase;
                if (values) {
                  if (std::string fault = chosenAltitude(event, sequence, altitude);
                      !fault.empty()) {
                    return fault;
                  }
                }
                std::lock_guard lock(mutex);
                const auto found = changedAt.find(altitude);
                if (found == changedAt.end() && altitude != kStallBase && altitude != before) {
                  return "the stream said altitude " + std::to_string(altitude) + ", never written";
                }
                if (stage != Stage::ReadingOn) return {};
                if (!caughtUp.ms) {
                  if (values && altitude >= heldOnReadingOn) {
                    caughtUp.ms = milliseconds(now - readOn);
                  } else {
                    caughtUp.add(event);
                  }
                }
                return {};
              });
  clients.run();
  std::this_thread::sleep_for(1s);
  clients.onIoThread([&] {
    std::lock_guard lock(mutex);
    stage = Stage::Stalled;
    clients.front().pause();
  });
  std::this_thread::sleep_for(kStall);
  clients.onIoThread([&] {
    std::lock_guard lock(mutex);
    stage = Stage::ReadingOn;
    readOn = Clock::now();
    heldOnReadingOn = changedAt.empty() ? kStallBase : changedAt.rbegin()->first;
    clients.front().resume();
  });
  bool ended = false;
  for (bool done = false; !done && Clock::now() < readOn + kCatchUpLimit;) {
    std::this_thread::sleep_for(10ms);
    clients.onIoThread([&] {
      std::lock_guard lock(mutex);
      ended = clients.front().ended;
      done = caughtUp.ms.has_value() || ended || !clients.front().fault.empty();
    });
  }
  stopChanging = true;
  changer.join();
  if (std::string fault = clients.stop(); !fault.empty()) return fault;
  if (!changeError.empty()) return changeError;
  const long long stallSeconds = std::chrono::duration_cast<std::chrono::seconds>(kStall).count();
  if (caughtUp.ms) {
    std::printf(
        "stalled reader after %lld s: the newest value %.0f ms after reading on, behind %d older "
        "events (%.1f KiB) that the sockets had taken in\n",
        stallSeconds, *caughtUp.ms, caughtUp.events, caughtUp.kib());
    return {};
  }
  if (ended) {
    // Dropping a client that takes nothing is tesselnet's to choose: reported, not a fault.
    std::printf("stalled reader after %lld s: tesselnet closed the stream after %d events\n",
                stallSeconds, caughtUp.events);
    return {};
  }
  return "the stalled reader did not get the value the host held on reading on within " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kCatchUpLimit).count()) +
         " s, after " + std::to_string(caughtUp.events) + " events";
}

std::string Run::stats() {
  HttpClient client(port_, tesselnet_.token);
  Json stats;
  if (std::string error = fetchStats(client, mode_, stats); !error.empty()) return error;
  const auto number = [&](const char* path) {
    const Json::json_pointer pointer(path);
    if (!stats.contains(pointer) || !stats[pointer].is_number()) return std::string("-");
    if (stats[pointer].is_number_integer()) return stats[pointer].dump();
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", stats[pointer].get<double>());
    return std::string(text);
  };
  std::printf(
      "  (tesselnet's figures of the reads: p99 wait %s ms, call %s ms, answer %s ms; %s "
      "requests a call, %s stalls "
      "in the last minute)\n",
      number("/waitMs/p99").c_str(), number("/callMs/p99").c_str(), number("/answerMs/p99").c_str(),
      number("/requestsPerCall").c_str(), number("/stallsLastMinute").c_str());
  return {};
}

// One mode with a fresh tesselnet; empty when every answer was good.
std::string runMode(const Mode& mode, TesselSession session, Results& results) {
  std::printf("%s\n", mode.header);
  std::fflush(stdout);
  const std::uint16_t port = freePort();
  TesselnetProcess tesselnet;
  const std::string log =
      mode.oneCallPerRequest ? "tesselnet-one-call.txt" : "tesselnet-coalescing.txt";
  if (std::string error = tesselnet.start(port, mode, log); !error.empty()) return error;
  Run run(mode, tesselnet, port, session);
  // tesselnet's own figures cover its last 10 s: taken right after the reads, they are theirs.
  std::vector<std::function<std::string()>> steps = {
      [&] { return run.reads(results); }, [&] { return run.stats(); },
      [&] { return run.streams(results); }, [&] { return run.writes(results); }};
  if (!mode.oneCallPerRequest) steps.push_back([&] { return run.stalledReader(); });
  for (const auto& step : steps) {
    std::string error = step();
    std::fflush(stdout);
    if (error.empty()) error = tesselnet.ended();
    if (!error.empty()) return error;
  }
  tesselnet.stop();
  results.ran = true;
  return {};
}

void printSideBySide(const Results& coalescing, const Results& oneCall) {
  if (!coalescing.ran || !oneCall.ran) return;
  const auto row = [](const char* what, const char* unit, double a, double b) {
    std::printf("%-20s %10.1f %-4s %10.1f %-4s  %5.2f x\n", what, a, unit, b, unit,
                b > 0 ? a / b : 0.0);
  };
  std::printf("== side by side: coalescing, one call per request, their ratio\n");
  row("reads a second", "", coalescing.readsPerSecond, oneCall.readsPerSecond);
  row("host calls a second", "", coalescing.callsPerSecond, oneCall.callsPerSecond);
  row("read p99", "ms", coalescing.readP99, oneCall.readP99);
  row("stream p50", "ms", coalescing.streamP50, oneCall.streamP50);
  row("stream p99", "ms", coalescing.streamP99, oneCall.streamP99);
  row("writes a second", "", coalescing.writesPerSecond, oneCall.writesPerSecond);
  row("write p99", "ms", coalescing.writeP99, oneCall.writeP99);
}

}  // namespace

int main() {
  simhost::StandInProcess host(kHostFolder, {"Tessel.dll"});
  if (const std::string error = host.start("Tessel", kWaitLimitMs); !error.empty()) {
    std::fprintf(stderr, "the stand-in host: %s\n", error.c_str());
    return 1;
  }
  TesselSession session = 0;
  if (const int code = tessel_open(&session); code != TESSEL_OK) {
    std::fprintf(stderr, "tessel_open: %s\n", tessel_error_text(code));
    return 1;
  }
  bool good = true;
  std::array<Results, std::size(kModes)> results;
  for (std::size_t i = 0; i < std::size(kModes); ++i) {
    if (const std::string error = runMode(kModes[i], session, results[i]); !error.empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s: %s\n", kModes[i].header + 3, error.c_str());
      good = false;
    }
  }
  tessel_close(session);
  printSideBySide(results[0], results[1]);
  return good ? 0 : 1;
}
