// tesselnet.exe on loopback, with Tessel in the stand-in fs9.exe, all in one run:
// (a) requests a second for POST /api/read of 10 values, over keep-alive connections;
// (b) the delay from a value's change in the host to its arrival on a stream client, median and
// 99th percentile, 16 stream clients at 20 updates a second while the value changes 20 times a
// second (goal: 99th percentile under 50 ms). Every answer timed is checked; exit 1 otherwise.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
// After Asio, which brings winsock2.h before windows.h.
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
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
constexpr int kReadClients = 4;
constexpr auto kReadTime = 3s;
constexpr int kStreamClients = 16;
constexpr int kStreamRate = 20;
constexpr int kChanges = 200;  // 20 a second: ten seconds
constexpr auto kChangeInterval = 50ms;

const char kReadBody[] =
    R"({"offsets": [{"name": "latitude"}, {"name": "longitude"}, {"name": "altitude"},
        {"name": "groundAltitude"}, {"name": "heading"}, {"name": "bank"}, {"name": "groundSpeed"},
        {"name": "verticalSpeed"}, {"name": "onGround"}, {"offset": "0x0D64", "size": 4}]})";

std::uint16_t freePort() {
  net::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

// tesselnet.exe as a child process, its output in a file.
class TesselnetProcess {
 public:
  // Empty when it said where it listens, else why not.
  std::string start(std::uint16_t port) {
    const std::string log = std::string(kHostFolder) + "tesselnet.txt";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const std::string error =
        process_.start("tesselnet.exe --listen 127.0.0.1:" + std::to_string(port) +
                           " --max-clients " + std::to_string(kReadClients + kStreamClients + 4),
                       simhost::ChildOptions::withOutput(out, out));
    CloseHandle(out);
    if (!error.empty()) return "tesselnet.exe did not start: " + error;
    const auto end = Clock::now() + std::chrono::milliseconds(kWaitLimitMs);
    while (Clock::now() < end) {
      std::ifstream file(log);
      std::stringstream text;
      text << file.rdbuf();
      const std::string s = text.str();
      const std::size_t at = s.find("?token=");
      if (at != std::string::npos && s.size() >= at + 7 + 32) {
        token = s.substr(at + 7, 32);
        return {};
      }
      if (process_.waitForEnd(20)) return "tesselnet ended: " + s;
    }
    return "tesselnet.exe said nothing within the limit";
  }

  std::string token;

 private:
  simhost::ChildProcess process_;
};

// (a): one keep-alive connection posting reads until the time is up; every answer checked
// against the values read through the link beforehand.
struct ReadCounts {
  long long answered = 0;
  long long failed = 0;
};

ReadCounts readLoop(std::uint16_t port, const std::string& token, const Json& expected,
                    Clock::time_point end) {
  ReadCounts counts;
  net::io_context io;
  beast::tcp_stream stream(io);
  beast::error_code ec;
  stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return {0, 1};
  beast::flat_buffer buffer;
  http::request<http::string_body> request{http::verb::post, "/api/read", 11};
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::authorization, "Bearer " + token);
  request.set(http::field::content_type, "application/json");
  request.keep_alive(true);
  request.body() = kReadBody;
  request.prepare_payload();
  while (Clock::now() < end) {
    http::response<http::string_body> response;
    http::write(stream, request, ec);
    if (!ec) http::read(stream, buffer, response, ec);
    if (ec) {
      ++counts.failed;
      return counts;
    }
    const Json answer = Json::parse(response.body(), nullptr, false);
    if (response.result_int() == 200 && answer == expected) {
      ++counts.answered;
    } else {
      ++counts.failed;
    }
  }
  return counts;
}

// (b): stream clients on one io thread; each arrival of a values event is timed.
class StreamClient {
 public:
  StreamClient(net::io_context& io, std::uint16_t port, const std::string& token,
               std::function<void(std::int64_t altitude, Clock::time_point)> arrived)
      : socket_(io), arrived_(std::move(arrived)) {
    socket_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    const std::string request = "GET /api/stream?rate=" + std::to_string(kStreamRate) +
                                "&token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    net::write(socket_, net::buffer(request));
    read();
  }

  void close() {
    beast::error_code ignored;
    socket_.close(ignored);
  }

  int events = 0;
  int bad = 0;
  bool headSeen = false;

 private:
  void read() {
    socket_.async_read_some(net::buffer(chunk_), [this](beast::error_code ec, std::size_t n) {
      if (ec) return;
      const Clock::time_point now = Clock::now();
      text_.append(chunk_.data(), n);
      take(now);
      read();
    });
  }

  void take(Clock::time_point now) {
    if (!headSeen) {
      const std::size_t end = text_.find("\r\n\r\n");
      if (end == std::string::npos) return;
      if (!text_.starts_with("HTTP/1.1 200")) ++bad;
      text_.erase(0, end + 4);
      headSeen = true;
    }
    for (std::size_t end; (end = text_.find("\n\n")) != std::string::npos;) {
      const std::string block = text_.substr(0, end);
      text_.erase(0, end + 2);
      if (!block.starts_with("event: values\ndata: ")) continue;
      const Json data = Json::parse(block.substr(20), nullptr, false);
      if (data.is_discarded() || !data["values"].is_object()) {
        ++bad;
        continue;
      }
      ++events;
      arrived_(data["values"]["altitude"].get<std::int64_t>(), now);
    }
  }

  tcp::socket socket_;
  std::function<void(std::int64_t, Clock::time_point)> arrived_;
  std::array<char, 8192> chunk_{};
  std::string text_;
};

double percentile(std::vector<double> sorted, double fraction) {
  const std::size_t at =
      static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[at];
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
  std::int32_t altitude = 1000;
  tessel_write(session, kAircraftAltitude, 4, &altitude);

  const std::uint16_t port = freePort();
  TesselnetProcess tesselnet;
  if (const std::string error = tesselnet.start(port); !error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  // (a) The expected answer is the first one, checked against the link's own reading.
  Json expected;
  {
    net::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> request{http::verb::post, "/api/read", 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::authorization, "Bearer " + tesselnet.token);
    request.body() = kReadBody;
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    expected = Json::parse(response.body(), nullptr, false);
    std::int32_t linkAltitude = 0;
    tessel_read(session, kAircraftAltitude, 4, &linkAltitude);
    if (response.result_int() != 200 || expected["values"].size() != 10 ||
        expected["values"][2]["value"] != linkAltitude) {
      std::fprintf(stderr, "the first read answered %d: %s\n", response.result_int(),
                   response.body().c_str());
      return 1;
    }
  }
  std::vector<ReadCounts> counts(kReadClients);
  {
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + kReadTime;
    std::vector<std::thread> threads;
    for (int i = 0; i < kReadClients; ++i) {
      threads.emplace_back([&, i] { counts[i] = readLoop(port, tesselnet.token, expected, end); });
    }
    for (std::thread& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    long long answered = 0, failed = 0;
    for (const ReadCounts& c : counts) {
      answered += c.answered;
      failed += c.failed;
    }
    std::printf(
        "(a) POST /api/read of 10 values, %d keep-alive clients, %.1f s: %.0f requests/s; "
        "%lld answered and checked, %lld failed\n",
        kReadClients, seconds, static_cast<double>(answered) / seconds, answered, failed);
    if (failed != 0 || answered == 0) return 1;
  }

  // (b)
  std::mutex mutex;
  std::map<std::int64_t, Clock::time_point> changedAt;
  std::vector<double> delaysMs;
  int unknown = 0;
  auto arrived = [&](std::int64_t value, Clock::time_point now) {
    std::lock_guard lock(mutex);
    const auto found = changedAt.find(value);
    if (found == changedAt.end()) {
      if (value != altitude) ++unknown;
      return;
    }
    delaysMs.push_back(std::chrono::duration<double, std::milli>(now - found->second).count());
  };
  net::io_context io;
  std::vector<std::unique_ptr<StreamClient>> clients;
  for (int i = 0; i < kStreamClients; ++i) {
    clients.push_back(std::make_unique<StreamClient>(io, port, tesselnet.token, arrived));
  }
  auto work = net::make_work_guard(io);
  std::thread ioThread([&] { io.run(); });
  std::this_thread::sleep_for(500ms);  // every client past its first events

  int writeFailures = 0;
  const Clock::time_point start = Clock::now();
  for (int i = 1; i <= kChanges; ++i) {
    std::this_thread::sleep_until(start + i * kChangeInterval);
    const std::int32_t value = 20000 + i;
    {
      std::lock_guard lock(mutex);
      changedAt[value] = Clock::now();
    }
    if (tessel_write(session, kAircraftAltitude, 4, &value) != TESSEL_OK) ++writeFailures;
  }
  std::this_thread::sleep_for(500ms);  // the last change's events
  net::post(io, [&] {
    for (auto& client : clients) client->close();
  });
  work.reset();
  ioThread.join();
  tessel_close(session);

  int events = 0, bad = 0, silent = 0;
  for (const auto& client : clients) {
    events += client->events;
    bad += client->bad + (client->headSeen ? 0 : 1);
    if (client->events == 0) ++silent;
  }
  std::sort(delaysMs.begin(), delaysMs.end());
  if (delaysMs.empty()) {
    std::fprintf(stderr, "no values event arrived\n");
    return 1;
  }
  const double median = percentile(delaysMs, 0.5);
  const double p99 = percentile(delaysMs, 0.99);
  std::printf(
      "(b) %d stream clients at %d updates/s, the value changing %d times in %.1f s: "
      "%zu timed arrivals of %d values events; %d bad events, %d unknown values, "
      "%d failed writes, %d clients without events\n",
      kStreamClients, kStreamRate, kChanges,
      std::chrono::duration<double>(kChanges * kChangeInterval).count(), delaysMs.size(), events,
      bad, unknown, writeFailures, silent);
  std::printf(
      "(b) delay from change to arrival: median %.1f ms, 99th percentile %.1f ms, "
      "largest %.1f ms   (goal: 99th percentile under 50 ms)\n",
      median, p99, delaysMs.back());
  if (bad != 0 || unknown != 0 || writeFailures != 0 || silent != 0) return 1;
  return 0;
}
