// The real server on loopback with a fake link, through a Beast client: every endpoint against
// the fake's values, the refusals, and the stream.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <type_traits>

#include "link/protocol/request_block.h"
#include "link/tesselclient/tessel_client.h"
#include "link/values/record_values.h"
#include "tools/tesselnet/http_server.h"
#include "tools/tesselnet/link_worker.h"
#include "tools/tesselnet/page_files.h"
#include "tools/tesselnet/stream_pacer.h"
#include "tools/tesselnet/tests/fake_link.h"
#include "units/host_units.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h.
#include <psapi.h>
#else
#include <unistd.h>
#endif

namespace tesselnet {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Json = nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using linkvalues::offsetText;

constexpr char kToken[] = "00112233445566778899aabbccddeeff";

// The host's values as the fake serves them.
struct HostValues {
  double latitude = 47.4647;
  double longitude = 8.5492;
  std::int64_t altitude = 1200;
  std::int64_t groundAltitude = 432;
  std::uint32_t headingRaw = 0x40000000;  // 90 degrees
  std::int32_t bankRaw = -0x04000000;
  std::int32_t groundSpeedRaw = 65536 * 60;
  std::int32_t verticalSpeedRaw = -256 * 5;
  std::int64_t onGround = 0;
  double cameraLatitude = 47.46;
  double cameraLongitude = 8.55;
  std::int64_t cameraAltitude = 1500;

  void put(FakeLink& link) const {
    namespace offset = units::offset;
    link.setInteger(offset::kAircraftLatitude, 8, units::rawFromLatitude(latitude));
    link.setInteger(offset::kAircraftLongitude, 8, units::rawFromLongitude(longitude));
    link.setInteger(offset::kAircraftAltitude, 4, altitude);
    link.setInteger(offset::kGroundAltitude, 2, groundAltitude);
    link.setInteger(offset::kHeading, 4, headingRaw);
    link.setInteger(offset::kBank, 4, bankRaw);
    link.setInteger(offset::kGroundSpeed, 4, groundSpeedRaw);
    link.setInteger(offset::kVerticalSpeed, 4, verticalSpeedRaw);
    link.setInteger(offset::kOnGround, 2, onGround);
    link.setInteger(offset::kCameraLatitude, 8, units::rawFromLatitude(cameraLatitude));
    link.setInteger(offset::kCameraLongitude, 8, units::rawFromLongitude(cameraLongitude));
    link.setInteger(offset::kCameraAltitude, 4, cameraAltitude);
  }
};

double converted(const char* name, std::int64_t raw) {
  return units::convertedValue(units::findNamedValue(name)->unit, raw);
}

struct Answer {
  int status = 0;  // 0: no answer, the connection was closed
  std::string contentType;
  std::string body;
  Json json() const { return Json::parse(body, nullptr, false); }
};

// Every answer to a request (its raw text), for the check against the OpenAPI document, when
// TESSELNET_ANSWER_LOG names a folder to keep them in.
void recordAnswer(const std::string& request, const Answer& answer) {
  static const char* const folder = std::getenv("TESSELNET_ANSWER_LOG");
  if (folder == nullptr || answer.status == 0) return;
  std::istringstream requestLine(request.substr(0, request.find("\r\n")));
  std::string method;
  std::string target;
  requestLine >> method >> target;
  std::ofstream log(std::string(folder) + "/tesselnet_server_tests.jsonl", std::ios::app);
  log << Json{{"method", method},
              {"target", target},
              {"status", answer.status},
              {"contentType", answer.contentType},
              {"body", answer.body}}
             .dump(-1, ' ', false, Json::error_handler_t::replace)
      << '\n';
}

// A connection of the test's own; requests may be sent over it one after another.
class Client {
 public:
  explicit Client(std::uint16_t port) : stream_(io_) {
    stream_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  }

  void send(const std::string& bytes) { net::write(stream_, net::buffer(bytes)); }

  // `head`: the answer to a HEAD request, which has no body whatever its length says.
  Answer receive(bool head = false) {
    Answer answer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(16 * 1024 * 1024);
    parser.skip(head);
    beast::error_code ec;
    stream_.expires_after(10s);
    http::read(stream_, buffer_, parser, ec);
    if (ec) return answer;
    answer.status = parser.get().result_int();
    answer.contentType = std::string(parser.get()[http::field::content_type]);
    answer.body = parser.get().body();
    return answer;
  }

  Answer request(const std::string& method, const std::string& target, const std::string& body = {},
                 const std::string& headers = {}) {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers;
    if (!body.empty()) {
      text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\n";
    }
    text += "\r\n" + body;
    send(text);
    Answer answer = receive(method == "HEAD");
    recordAnswer(text, answer);
    return answer;
  }

  // False when a send fails: the server has closed the connection.
  bool trySend(const std::string& bytes) {
    beast::error_code ec;
    net::write(stream_, net::buffer(bytes), ec);
    return !ec;
  }

  // What the server sent before it closed the connection, if it closed it within the limit.
  std::optional<std::string> closedWithin(std::chrono::milliseconds limit) {
    std::string text;
    std::array<char, 4096> chunk{};
    stream_.expires_after(limit);
    for (;;) {
      beast::error_code result;
      std::size_t received = 0;
      stream_.async_read_some(net::buffer(chunk), [&](beast::error_code ec, std::size_t n) {
        result = ec;
        received = n;
      });
      io_.restart();
      io_.run();
      text.append(chunk.data(), received);
      if (result == beast::error::timeout) return std::nullopt;
      if (result) return text;
    }
  }

  // The head of the next answer; its body is left unread.
  std::string head() {
    http::response_parser<http::empty_body> parser;
    beast::error_code ec;
    http::read_header(stream_, buffer_, parser, ec);
    if (ec) return {};
    std::ostringstream text;
    text << parser.get().base();
    return text.str();
  }

  tcp::socket& socket() { return stream_.socket(); }

 private:
  net::io_context io_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
};

struct SseEvent {
  std::string id;
  std::string name;
  Json data;
};

// Reads a stream's events as they come, each within a bound.
class StreamClient {
 public:
  // `receiveBuffer`: a small one makes a client that stops reading show soon.
  StreamClient(std::uint16_t port, const std::string& target, int receiveBuffer = 0,
               const std::string& headers = {})
      : socket_(io_) {
    socket_.open(tcp::v4());
    if (receiveBuffer > 0) socket_.set_option(net::socket_base::receive_buffer_size(receiveBuffer));
    socket_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
    net::write(socket_, net::buffer(request));
  }

  // The head's status line, or empty when none came.
  std::string statusLine() {
    if (!fill([&] { return text_.find("\r\n\r\n") != std::string::npos; }, 10s)) return {};
    const std::string line = text_.substr(0, text_.find("\r\n"));
    text_.erase(0, text_.find("\r\n\r\n") + 4);
    return line;
  }

  std::optional<SseEvent> next(std::chrono::milliseconds limit = 10s) {
    for (;;) {
      if (!fill([&] { return text_.find("\n\n") != std::string::npos; }, limit)) return {};
      const std::size_t end = text_.find("\n\n");
      const std::string block = text_.substr(0, end);
      text_.erase(0, end + 2);
      if (block.starts_with(":")) continue;  // a comment
      SseEvent event;
      std::istringstream lines(block);
      for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("id: ")) event.id = line.substr(4);
        if (line.starts_with("event: ")) event.name = line.substr(7);
        if (line.starts_with("data: ")) event.data = Json::parse(line.substr(6), nullptr, false);
      }
      return event;
    }
  }

  // The next event of this name, skipping others.
  std::optional<SseEvent> nextNamed(const std::string& name, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      auto event = next(std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now()));
      if (!event) return {};
      if (event->name == name) return event;
    }
    return {};
  }

  // Waits for `count` keep-alive comments, passing over events.
  bool keepAlives(int count, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (int seen = 0; seen < count;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left <= 0ms || !fill([&] { return text_.find("\n\n") != std::string::npos; }, left)) {
        return false;
      }
      const std::size_t at = text_.find("\n\n");
      if (text_.compare(0, at, ": keep-alive") == 0) ++seen;
      text_.erase(0, at + 2);
    }
    return true;
  }

  // What comes within `limit`: the events by name, and the keep-alive comments as ":".
  std::map<std::string, int> tally(std::chrono::milliseconds limit) {
    std::map<std::string, int> seen;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left <= 0ms || !fill([&] { return text_.find("\n\n") != std::string::npos; }, left)) {
        return seen;
      }
      const std::size_t at = text_.find("\n\n");
      const std::string block = text_.substr(0, at);
      text_.erase(0, at + 2);
      if (block.starts_with(":")) {
        ++seen[":"];
      } else if (const std::size_t name = block.find("event: "); name != std::string::npos) {
        ++seen[block.substr(name + 7, block.find('\n', name) - name - 7)];
      }
    }
  }

  // True when the server closed the stream within the limit.
  bool closedWithin(std::chrono::milliseconds limit) {
    return !fill([] { return false; }, limit) && closed_;
  }

  tcp::socket& socket() { return socket_; }

 private:
  bool fill(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (closed_ || std::chrono::steady_clock::now() >= end) return false;
      bool finished = false;
      socket_.async_read_some(net::buffer(chunk_), [&](beast::error_code ec, std::size_t n) {
        finished = true;
        // A read cancelled at the limit leaves the stream open for the next.
        if (ec && ec != net::error::operation_aborted) closed_ = true;
        text_.append(chunk_.data(), n);
      });
      io_.restart();
      io_.run_for(end - std::chrono::steady_clock::now());
      if (!finished) {
        socket_.cancel();
        io_.restart();
        io_.run();
        return done();
      }
    }
    return true;
  }

  net::io_context io_;
  tcp::socket socket_;
  std::array<char, 4096> chunk_{};
  std::string text_;
  bool closed_ = false;
};

// The server on its own io thread, as tesselnet runs it.
class RunningServer {
 public:
  explicit RunningServer(Options options, ServerLimits limits = {})
      : options_(std::move(options)),
        api_(options_, kToken, monitor_, pageFiles()),
        server_(io_, api_, monitor_, link_, limits) {
    HostValues().put(link_);
    EXPECT_EQ(server_.listen(options_.address, 0).error, "");
    thread_ = std::thread([this] { runServing(io_); });
  }
  ~RunningServer() {
    net::post(io_, [this] {
      server_.stop();
      io_.stop();
    });
    thread_.join();
  }

  std::uint16_t port() {
    return onIoThread([this] { return server_.port(); });
  }
  int connections() {
    return onIoThread([this] { return server_.connections(); });
  }
  int streamClients() {
    return onIoThread([this] { return server_.streamClients(); });
  }
  FakeLink& link() { return link_; }
  // Only on the io thread, as through post.
  LinkMonitor& monitor() { return monitor_; }
  void post(std::function<void()> handler) { net::post(io_, std::move(handler)); }

  // Waits, within a bound, until `done` holds; false if it never did.
  template <class Condition>
  bool waitFor(Condition done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

 private:
  template <class Call>
  std::invoke_result_t<Call> onIoThread(Call call) {
    std::promise<decltype(call())> result;
    net::post(io_, [&] { result.set_value(call()); });
    return result.get_future().get();
  }

  Options options_;
  FakeLink link_;
  LinkMonitor monitor_;
  Api api_;
  net::io_context io_;
  HttpServer server_;
  std::thread thread_;
};

Options withWrites(std::vector<WriteRange> ranges) {
  Options options;
  options.writes = WriteList(std::move(ranges));
  return options;
}

TEST(TesselnetServer, StateAndValuesShowTheLinkAndTheHostValues) {
  RunningServer server(withWrites({{0x0D50, 24}, {0x0B4C, 2}}));
  Client client(server.port());

  const Answer state = client.request("GET", "/api/state");
  ASSERT_EQ(state.status, 200) << state.body;
  EXPECT_EQ(state.contentType, "application/json");
  EXPECT_EQ(state.json(), Json::parse(R"({"host": true, "server": true, "lastCode": 0,
      "lastResult": "done", "writes": [{"offset": "0x0D50", "size": 24}, {"offset": "0x0B4C", "size": 2}],
      "version": "1.0"})"));

  const HostValues host;
  const Answer answer = client.request("GET", "/api/values");
  ASSERT_EQ(answer.status, 200) << answer.body;
  const Json json = answer.json();
  EXPECT_EQ(json["link"], Json::parse(R"({"host": true, "server": true, "lastCode": 0,
      "lastResult": "done"})"));
  EXPECT_TRUE(json["sequence"].is_number_integer());
  EXPECT_TRUE(json["time"].is_number_integer());
  const Json& values = json["values"];
  EXPECT_NEAR(values["latitude"].get<double>(), host.latitude, 1e-9);
  EXPECT_NEAR(values["longitude"].get<double>(), host.longitude, 1e-9);
  EXPECT_EQ(values["altitude"].get<double>(), 1200);
  EXPECT_EQ(values["groundAltitude"].get<double>(), 432);
  EXPECT_EQ(values["heightAboveGround"].get<double>(), 1200 - 432);
  EXPECT_EQ(values["heading"].get<double>(), 90);
  EXPECT_EQ(values["bank"].get<double>(), converted("bank", host.bankRaw));
  EXPECT_EQ(values["groundSpeed"].get<double>(), converted("groundSpeed", host.groundSpeedRaw));
  EXPECT_EQ(values["verticalSpeed"].get<double>(),
            converted("verticalSpeed", host.verticalSpeedRaw));
  EXPECT_EQ(values["onGround"], false);
  EXPECT_NEAR(values["cameraLatitude"].get<double>(), host.cameraLatitude, 1e-9);
  EXPECT_NEAR(values["cameraLongitude"].get<double>(), host.cameraLongitude, 1e-9);
  EXPECT_EQ(values["cameraAltitude"].get<double>(), 1500);
  EXPECT_EQ(values.size(), 13u);

  // A value that changes counts up the sequence; one that does not leaves it.
  const Answer same = client.request("GET", "/api/values");
  EXPECT_EQ(same.json()["sequence"], json["sequence"]);
  server.link().setInteger(units::offset::kOnGround, 2, 1);
  const Json changed = client.request("GET", "/api/values").json();
  EXPECT_EQ(changed["sequence"], json["sequence"].get<int>() + 1);
  EXPECT_EQ(changed["values"]["onGround"], true);
}

TEST(TesselnetServer, ValuesAreNullWhenTheHostIsGone) {
  RunningServer server({});
  Client client(server.port());
  server.link().setHost(false);
  const Json json = client.request("GET", "/api/values").json();
  EXPECT_EQ(json["link"], Json::parse(R"({"host": false, "server": false, "lastCode": 8,
      "lastResult": "fake result 8"})"));
  EXPECT_TRUE(json["values"].is_null());
  const Answer read = client.request("GET", "/api/read?offsets=0x0574:4");
  EXPECT_EQ(read.status, 502);
  EXPECT_EQ(read.json(), Json::parse(R"({"error": "the link failed: fake result 8"})"));
}

TEST(TesselnetServer, ReadsAnswerInOrderWithHexValueAndConversion) {
  RunningServer server({});
  server.link().setBytes(0x0100, {0x01, 0x02, 0x03});
  server.link().setInteger(0x0200, 2, -2);
  Client client(server.port());
  const Json expected = Json::parse(R"({"values": [
      {"offset": "0x0574", "size": 4, "hex": "b0040000", "value": 1200},
      {"offset": "0x0100", "size": 3, "hex": "010203"},
      {"offset": "0x0200", "size": 2, "hex": "feff", "value": -2},
      {"name": "heading", "offset": "0x0580", "size": 4, "hex": "00000040",
       "value": 1073741824, "converted": 90.0},
      {"offset": "0x0560", "size": 8}]})");
  Json latitude = expected["values"][4];

  const Answer post =
      client.request("POST", "/api/read",
                     R"({"offsets": [{"offset": "0x0574", "size": 4}, {"offset": 256, "size": 3},
                      {"offset": "0x200", "size": 2}, {"name": "heading"},
                      {"offset": "0x0560", "size": 8}]})");
  ASSERT_EQ(post.status, 200) << post.body;
  Json got = post.json();
  const Json lastPost = got["values"][4];
  EXPECT_EQ(lastPost["value"], units::rawFromLatitude(47.4647));
  EXPECT_EQ(lastPost["hex"].get<std::string>().size(), 16u);
  got["values"][4] = latitude;
  EXPECT_EQ(got, expected);

  const Answer get =
      client.request("GET", "/api/read?offsets=0x0574:4,256:3,0x200:2,heading,0x0560:8");
  ASSERT_EQ(get.status, 200) << get.body;
  got = get.json();
  EXPECT_EQ(got["values"][4], lastPost);
  got["values"][4] = latitude;
  EXPECT_EQ(got, expected);
}

// The largest read that one request block holds: its header and the end mark take the rest.
constexpr std::uint32_t kLargestRead =
    protocol::kFillLimit - sizeof(protocol::ReadOffsetHeader) - protocol::kEndMarkSize;

std::string sizedRead(std::uint32_t size) {
  return R"({"offsets": [{"offset": 0, "size": )" + std::to_string(size) + "}]}";
}

TEST(TesselnetServer, BadReadsAreRefusedWithTheirReason) {
  RunningServer server({});
  Client client(server.port());
  const struct {
    const char* method;
    const char* target;
    std::string body;
    int status;
    const char* error;
  } cases[] = {
      {"POST", "/api/read", R"({"offsets": [{"name": "altimeter"}]})", 400,
       "unknown name \"altimeter\""},
      {"GET", "/api/read?offsets=altimeter", "", 400, "unknown name 'altimeter'"},
      {"POST", "/api/read", R"({"offsets": [{"offset": "0x0574", "size": 0}]})", 400,
       "size 0 at 0x0574"},
      {"GET", "/api/read?offsets=0x0574:0", "", 400, "size 0 at 0x0574"},
      {"POST", "/api/read", R"({"offsets": [{"offset": "05x74", "size": 4}]})", 400, "bad offset"},
      {"POST", "/api/read", R"({"offsets": [{"offset": -4, "size": 4}]})", 400, "bad offset"},
      {"POST", "/api/read", R"({"offsets": [{"offset": 4294967296, "size": 4}]})", 400,
       "bad offset"},
      {"POST", "/api/read", R"({"offsets": [{"offset": 4294967295, "size": 4}]})", 400,
       "runs past the end"},
      {"POST", "/api/read", sizedRead(kLargestRead + 1), 400, "do not fit one request block"},
      {"POST", "/api/read", R"({"offsets": [{"offset": 0, "size": 20000},
        {"offset": 0, "size": 12480}]})",
       400, "do not fit one request block"},
      {"POST", "/api/read", R"({"offsets": []})", 400, "give \"offsets\""},
      {"POST", "/api/read", R"([1, 2])", 400, "bad JSON"},
      {"GET", "/api/read", "", 400, "give offsets="},
      {"GET", "/api/read?offsets=%zz", "", 400, "give offsets="},
      {"GET", "/api/read?offsets=%ab%ff", "", 400, "unknown name"},
      {"GET", "/\xab\xff", "", 404, "nothing at /"},
      {"GET", "?token=x", "", 404, "nothing at"},
      {"GET", "/api/stream?rate=0", "", 400, "bad rate"},
      {"GET", "/api/stream?rate=51", "", 400, "bad rate"},
      {"GET", "/api/nothing", "", 404, "nothing at /api/nothing"},
      {"DELETE", "/api/state", "", 405, "method DELETE"},
      {"POST", "/api/values", "{}", 405, "method POST"},
      {"GET", "/api/write", "", 405, "method GET"},
  };
  for (const auto& c : cases) {
    const Answer answer = client.request(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, c.status)
        << c.method << " " << c.target << " " << c.body << ": " << answer.body.substr(0, 200);
    EXPECT_EQ(answer.contentType, "application/json");
    const Json json = answer.json();
    EXPECT_NE(json.value("error", "").find(c.error), std::string::npos)
        << c.target << " " << c.body << ": " << answer.body.substr(0, 200);
  }
  // The largest read that fits is served.
  const Answer largest = client.request("POST", "/api/read", sizedRead(kLargestRead));
  EXPECT_EQ(largest.status, 200);
  EXPECT_EQ(largest.json()["values"][0]["hex"].get<std::string>().size(), 2u * kLargestRead);
}

// `levels` arrays and objects inside each other, by turns, around a 0.
std::string nested(int levels) {
  std::string opened;
  std::string closed;
  for (int level = 0; level < levels; ++level) {
    opened += level % 2 == 0 ? "[" : R"({"a": )";
    closed += level % 2 == 0 ? "]" : "}";
  }
  return opened + "0" + std::string(closed.rbegin(), closed.rend());
}

TEST(TesselnetServer, DeepNestingIsRefusedAndTheConnectionGoesOn) {
  RunningServer server(withWrites({{0x0D50, 8}}));
  const std::string named = R"({"name": "heading"})";
  // Where the nesting sits: each body holds "@" for it.
  const struct {
    const char* where;
    const char* target;
    std::string body;
  } positions[] = {
      {"the whole body", "/api/read", "@"},
      {"a name", "/api/read", R"({"offsets": [{"name": @}]})"},
      {"an offset", "/api/read", R"({"offsets": [{"offset": @, "size": 4}]})"},
      {"a key another follows", "/api/read", R"({"offsets": [{"x": @, "name": "heading"}]})"},
      {"a key the list follows", "/api/read", R"({"x": @, "offsets": [)" + named + "]}"},
      {"an item of the list", "/api/read", R"({"offsets": [)" + named + ", @]}"},
      {"a write's offset", "/api/write", R"({"writes": [{"offset": @, "size": 8, "value": 1}]})"},
      {"a write's value", "/api/write",
       R"({"writes": [{"offset": "0x0D50", "size": 8, "value": @}]})"},
      {"the write list", "/api/write", R"({"writes": @, "x": 1})"},
  };
  // Just over the limit, the sizes that stopped the server, and as deep as a body can hold.
  const int depths[] = {kMaxJsonDepth + 1, 3000, 6000, 14000};
  Client client(server.port());
  for (const auto& position : positions) {
    for (const int depth : depths) {
      std::string body = position.body;
      body.replace(body.find('@'), 1, nested(depth));
      if (body.size() > kMaxBodyBytes) continue;
      SCOPED_TRACE(std::string(position.where) + ", " + std::to_string(depth) + " levels");
      const Answer answer = client.request("POST", position.target, body);
      EXPECT_EQ(answer.status, 400) << answer.body.substr(0, 200);
      EXPECT_EQ(answer.json(), Json::parse(R"({"error": "bad JSON: nested deeper than )" +
                                           std::to_string(kMaxJsonDepth) + R"( levels"})"));
      const Answer state = client.request("GET", "/api/state");
      ASSERT_EQ(state.status, 200) << "the server does not answer on that connection afterwards";
    }
  }
  EXPECT_TRUE(server.link().writes().empty());
  // The body's own three levels and an unknown key's arrays: up to the limit, the key is
  // ignored as usual; one more level is refused.
  const auto withUnknownKey = [](int levels) {
    return R"({"offsets": [{"name": "heading", "x": )" + nested(levels) + "}]}";
  };
  const Answer deepest = client.request("POST", "/api/read", withUnknownKey(kMaxJsonDepth - 3));
  EXPECT_EQ(deepest.status, 200) << deepest.body;
  EXPECT_EQ(client.request("POST", "/api/read", withUnknownKey(kMaxJsonDepth - 2)).status, 400);
}

TEST(TesselnetServer, WritesGoAllTogetherWhenEveryOneIsOnTheList) {
  RunningServer server(withWrites({{0x0D50, 24}, {0x0B4C, 2}}));
  Client client(server.port());
  const Answer answer = client.request("POST", "/api/write", R"({"writes": [
      {"offset": "0x0D50", "size": 8, "value": -123},
      {"offset": "0x0D64", "size": 4, "hex": "d2040000"},
      {"offset": 2892, "size": 2, "value": 65535}]})");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.json(), Json::parse(R"({"written": 3})"));
  const std::vector<WriteItem> writes = server.link().writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].offset, 0x0D50u);
  EXPECT_EQ(writes[0].bytes,
            (std::vector<std::uint8_t>{0x85, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(writes[1].offset, 0x0D64u);
  EXPECT_EQ(writes[1].bytes, (std::vector<std::uint8_t>{0xD2, 0x04, 0x00, 0x00}));
  EXPECT_EQ(writes[2].offset, 0x0B4Cu);
  EXPECT_EQ(writes[2].bytes, (std::vector<std::uint8_t>{0xFF, 0xFF}));
  // Read back through the server.
  EXPECT_EQ(client.request("GET", "/api/read?offsets=0x0D64:4").json()["values"][0]["value"], 1234);

  const char* bad[] = {
      R"({"writes": [{"offset": "0x0D50", "size": 2, "value": 65536}]})",
      R"({"writes": [{"offset": "0x0D50", "size": 2, "value": -32769}]})",
      R"({"writes": [{"offset": "0x0D50", "size": 3, "value": 1}]})",
      R"({"writes": [{"offset": "0x0D50", "value": 1}]})",
      R"({"writes": [{"offset": "0x0D50", "size": 8, "value": 1.5}]})",
      R"({"writes": [{"offset": "0x0D50", "size": 2, "hex": "d2040000"}]})",
      R"({"writes": [{"offset": "0x0D50", "hex": "d20"}]})",
      R"({"writes": [{"offset": "0x0D50", "size": 0, "hex": ""}]})",
      R"({"writes": [{"offset": "0x0D50", "size": 4, "value": 1, "hex": "01000000"}]})",
      R"({"writes": [{"offset": "0x0D50", "size": 4, "value": 1}, {"size": 4, "value": 1}]})",
  };
  for (const char* body : bad) {
    const Answer refused = client.request("POST", "/api/write", body);
    EXPECT_EQ(refused.status, 400) << body << ": " << refused.body;
  }
  EXPECT_EQ(server.link().writes().size(), 3u) << "a refused list writes nothing";
  // The JSON type in any case, with its parameters.
  const std::string one = R"({"writes": [{"offset": "0x0D50", "size": 8, "value": 5}]})";
  client.send(
      "POST /api/write HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: application/JSON; charset=utf-8\r\nContent-Length: " +
      std::to_string(one.size()) + "\r\n\r\n" + one);
  EXPECT_EQ(client.receive().status, 200);
  EXPECT_EQ(server.link().writes().size(), 4u);
}

TEST(TesselnetServer, ThePageIsServedFromTheEmbeddedFiles) {
  RunningServer server({});
  Client client(server.port());
  for (const PageFile& page : pageFiles()) {
    const std::string target = page.name == "index.html" ? "/" : "/" + std::string(page.name);
    const Answer answer = client.request("GET", target);
    EXPECT_EQ(answer.status, 200) << target;
    EXPECT_EQ(answer.contentType, page.contentType) << target;
    EXPECT_EQ(answer.body, page.bytes) << target;
  }
  const Answer index = client.request("GET", "/");
  EXPECT_EQ(index.contentType, "text/html; charset=utf-8");
  EXPECT_NE(index.body.find("tesselnet"), std::string::npos);
}

// --- refusals ---

enum class Setup { Plain, TokenRequired, Writable, TokenWritable };
enum class Act { Request, HoldAllConnections, StopReadingStream };

struct Refusal {
  const char* name;
  Setup setup;
  Act act;
  std::string request;  // raw bytes sent; "{TOKEN}" stands for the token
  int status;
};

std::string get(const std::string& target, const std::string& headers = {}) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

std::string post(const std::string& target, const std::string& body,
                 const std::string& headers = {}) {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
         "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

const std::string kWrite = R"({"writes": [{"offset": "0x0D50", "size": 8, "value": 5}]})";

const Refusal kRefusals[] = {
    {"no token with --listen", Setup::TokenRequired, Act::Request, get("/api/state"), 401},
    {"no token for the page", Setup::TokenRequired, Act::Request, get("/"), 401},
    {"no token for a write", Setup::TokenWritable, Act::Request, post("/api/write", kWrite), 401},
    {"wrong token in the header", Setup::TokenRequired, Act::Request,
     get("/api/values", "Authorization: Bearer 00112233445566778899aabbccddeefe\r\n"), 401},
    {"wrong token in the query", Setup::TokenRequired, Act::Request,
     get("/api/values?token=00112233445566778899aabbccddeef"), 401},
    {"token in the header", Setup::TokenRequired, Act::Request,
     get("/api/values", "Authorization: Bearer {TOKEN}\r\n"), 200},
    {"token in the query", Setup::TokenRequired, Act::Request, get("/api/values?token={TOKEN}"),
     200},
    {"token for a stream", Setup::TokenRequired, Act::Request,
     get("/api/stream?rate=2&token=wrong"), 401},
    {"no token for the track", Setup::TokenRequired, Act::Request, get("/api/track"), 401},
    {"token for the track", Setup::TokenRequired, Act::Request,
     get("/api/track?since=0&token={TOKEN}"), 200},
    {"other site's page for the track", Setup::Plain, Act::Request,
     get("/api/track", "Origin: http://example.com\r\n"), 403},
    {"no token for the figures", Setup::TokenRequired, Act::Request, get("/api/stats"), 401},
    {"token for the figures", Setup::TokenRequired, Act::Request, get("/api/stats?token={TOKEN}"),
     200},
    {"other site's page for the figures", Setup::Plain, Act::Request,
     get("/api/stats", "Origin: http://example.com\r\n"), 403},
    {"no token for the names", Setup::TokenRequired, Act::Request, get("/api/names"), 401},
    {"token for a stream of own values", Setup::TokenRequired, Act::Request,
     get("/api/stream?values=altitude&token=wrong"), 401},
    {"writes not allowed", Setup::Plain, Act::Request, post("/api/write", kWrite), 403},
    {"write off the list", Setup::Writable, Act::Request,
     post("/api/write", R"({"writes": [{"offset": "0x0D60", "size": 8, "value": 5}]})"), 403},
    {"write running past its range", Setup::Writable, Act::Request,
     post("/api/write", R"({"writes": [{"offset": "0x0D64", "size": 8, "value": 5}]})"), 403},
    {"long write from an offset alone", Setup::Writable, Act::Request,
     post("/api/write",
          R"({"writes": [{"offset": "0x0D50", "hex": ")" + std::string(60000, '0') + "\"}]}"),
     403},
    {"one write of two off the list", Setup::Writable, Act::Request,
     post("/api/write", R"({"writes": [{"offset": "0x0D50", "size": 8, "value": 5},
                                       {"offset": "0x0574", "size": 4, "value": 5}]})"),
     403},
    {"raw address write", Setup::Writable, Act::Request,
     post("/api/write", R"({"writes": [{"address": 550387712, "size": 4, "value": 5}]})"), 403},
    {"raw token read", Setup::Plain, Act::Request,
     post("/api/read", R"({"offsets": [{"token": 65}]})"), 403},
    {"raw search", Setup::Plain, Act::Request,
     post("/api/read", R"({"offsets": [{"pattern": "0102"}]})"), 403},
    {"raw path", Setup::Writable, Act::Request, post("/api/address", "{}"), 403},
    {"raw search path", Setup::Plain, Act::Request,
     post("/api/search", R"({"pattern": "b0040000"})"), 403},
    {"raw token path", Setup::Plain, Act::Request, get("/api/token/65"), 403},
    {"head over 8 KiB", Setup::Plain, Act::Request,
     get("/api/state", "X-Filler: " + std::string(9000, 'a') + "\r\n"), 431},
    {"body over 64 KiB", Setup::Writable, Act::Request,
     post("/api/write", R"({"writes": [], "filler": ")" + std::string(70000, 'a') + "\"}"), 413},
    {"malformed JSON", Setup::Writable, Act::Request,
     post("/api/write", R"({"writes": [{"offset": "0x0D50", "size": 8, "value": 5})"), 400},
    {"malformed HTTP", Setup::Plain, Act::Request, "GET /api/state HTTP/9\r\n\r\n", 400},
    {"not HTTP at all", Setup::Plain, Act::Request, "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\r\n\r\n",
     400},
    {"other site's page", Setup::Writable, Act::Request,
     post("/api/write", kWrite, "Origin: http://example.com\r\n"), 403},
    {"a name that points here", Setup::Writable, Act::Request,
     "POST /api/write HTTP/1.1\r\nHost: rebound.example.com:8017\r\nContent-Length: " +
         std::to_string(kWrite.size()) + "\r\n\r\n" + kWrite,
     403},
    {"a write's JSON as plain text", Setup::Writable, Act::Request,
     "POST /api/write HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
     "Content-Length: " +
         std::to_string(kWrite.size()) + "\r\n\r\n" + kWrite,
     415},
    {"a read's JSON without a type", Setup::Plain, Act::Request,
     "POST /api/read HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}", 415},
    {"too many clients", Setup::Plain, Act::HoldAllConnections, get("/api/state"), 503},
    {"stream client that stops reading", Setup::Plain, Act::StopReadingStream,
     get("/api/stream?rate=50"), 200},
};

constexpr int kTestMaxClients = 4;
constexpr auto kTestStall = 1000ms;

std::string withToken(std::string text) {
  const std::size_t at = text.find("{TOKEN}");
  if (at != std::string::npos) text.replace(at, 7, kToken);
  return text;
}

TEST(TesselnetServer, RefusalsGetTheirCodeWriteNothingAndTheServerGoesOn) {
  for (const Refusal& refusal : kRefusals) {
    SCOPED_TRACE(refusal.name);
    Options options;
    options.tokenRequired =
        refusal.setup == Setup::TokenRequired || refusal.setup == Setup::TokenWritable;
    if (refusal.setup == Setup::Writable || refusal.setup == Setup::TokenWritable) {
      // The camera's latitude (8 bytes) and altitude (4), by their offsets alone.
      const ParsedOptions parsed = parseOptions({"--allow-write", "0x0D50,0x0D64"});
      ASSERT_TRUE(parsed.ok()) << parsed.error;
      options.writes = parsed.options.writes;
    }
    ServerLimits limits;
    limits.maxClients = kTestMaxClients;
    limits.streamStall = kTestStall;
    RunningServer server(options, limits);

    if (refusal.act == Act::Request) {
      Client client(server.port());
      client.send(withToken(refusal.request));
      const Answer answer = client.receive();
      recordAnswer(refusal.request, answer);
      EXPECT_EQ(answer.status, refusal.status) << answer.body;
      if (refusal.status != 200) {
        EXPECT_EQ(answer.contentType, "application/json");
        EXPECT_TRUE(answer.json().contains("error")) << answer.body;
      }
    } else if (refusal.act == Act::HoldAllConnections) {
      // Clients that have been served hold every slot.
      std::vector<std::unique_ptr<Client>> held;
      for (int i = 0; i < kTestMaxClients; ++i) {
        held.push_back(std::make_unique<Client>(server.port()));
        EXPECT_EQ(held.back()->request("GET", "/api/state").status, 200);
      }
      EXPECT_TRUE(server.waitFor([&] { return server.connections() == kTestMaxClients; }));
      Client extra(server.port());
      extra.send(refusal.request);
      const Answer answer = extra.receive();
      recordAnswer(refusal.request, answer);
      EXPECT_EQ(answer.status, refusal.status) << answer.body;
      EXPECT_EQ(answer.json()["error"], "too many clients");
      // A held connection is still served; once one goes, a new one is too.
      EXPECT_EQ(held[0]->request("GET", "/api/state").status, 200);
      held.pop_back();
      EXPECT_TRUE(server.waitFor([&] { return server.connections() < kTestMaxClients; }));
    } else {
      StreamClient stalled(server.port(), "/api/stream?rate=50", 4096);
      EXPECT_EQ(stalled.statusLine(), "HTTP/1.1 200 OK");
      std::atomic<bool> changing{true};
      std::thread changer([&] {
        for (std::int64_t i = 0; changing; ++i) {
          server.link().setInteger(units::offset::kAircraftAltitude, 4, i);
          std::this_thread::sleep_for(2ms);
        }
      });
      const bool dropped = server.waitFor([&] { return server.streamClients() == 0; }, 30s);
      changing = false;
      changer.join();
      EXPECT_TRUE(dropped) << "the stream client that takes nothing is still served";
      EXPECT_TRUE(server.waitFor([&] { return server.connections() == 0; }));
    }

    EXPECT_TRUE(server.link().writes().empty()) << "something was written";
    Client after(server.port());
    const Answer state =
        after.request("GET", "/api/state", {},
                      options.tokenRequired ? withToken("Authorization: Bearer {TOKEN}\r\n") : "");
    EXPECT_EQ(state.status, 200) << "the server does not answer afterwards";
  }
}

// --- HTTP as clients send it ---

std::string withHost(const std::string& host, const std::string& headers = {}) {
  return "GET /api/state HTTP/1.1\r\nHost: " + host + "\r\n" + headers + "\r\n";
}

TEST(TesselnetServer, SchemeAndHostAreReadAsHttpDefinesThem) {
  const struct {
    const char* name;
    bool tokenRequired;
    std::string request;
    int status;
  } cases[] = {
      {"scheme in lower case", true, get("/api/state", "Authorization: bearer {TOKEN}\r\n"), 200},
      {"scheme in capitals", true, get("/api/state", "Authorization: BEARER {TOKEN}\r\n"), 200},
      {"another scheme", true, get("/api/state", "Authorization: Basic {TOKEN}\r\n"), 401},
      {"the token alone", true, get("/api/state", "Authorization: {TOKEN}\r\n"), 401},
      {"localhost in capitals", false, withHost("LOCALHOST:8017"), 200},
      {"IPv6 loopback", false, withHost("[::1]"), 200},
      {"IPv6 loopback with port", false, withHost("[::1]:8017"), 200},
      {"IPv6 loopback of a page", false, withHost("[::1]:8017", "Origin: http://[::1]:8017\r\n"),
       200},
      {"another IPv6 host", false, withHost("[::2]:8017"), 403},
      {"unclosed bracket", false, withHost("[::1"), 403},
      {"a name that starts like localhost", false, withHost("localhost.example.com"), 403},
      {"a port that is no number", false, withHost("127.0.0.1:80@example.com"), 403},
      {"no name", false, withHost(":8017"), 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    options.tokenRequired = c.tokenRequired;
    RunningServer server(options);
    Client client(server.port());
    client.send(withToken(c.request));
    const Answer answer = client.receive();
    EXPECT_EQ(answer.status, c.status) << answer.body;
  }
}

TEST(TesselnetServer, HeadIsAnsweredAsGetWithoutTheBodySoPipelinedAnswersStayWhole) {
  RunningServer server({});
  Client client(server.port());
  const struct {
    const char* target;
    int status;
    const char* contentType;
  } heads[] = {
      {"/api/state", 200, "application/json"},
      {"/", 200, "text/html; charset=utf-8"},
      {"/api/values", 200, "application/json"},
      {"/api/track?since=0", 200, "application/json"},
      {"/api/read?offsets=altitude", 405, "application/json"},
      {"/api/stream", 405, "application/json"},
  };
  std::string pipelined;
  for (const auto& head : heads) {
    pipelined += "HEAD " + std::string(head.target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  }
  client.send(pipelined + get("/api/state"));
  for (const auto& head : heads) {
    const Answer answer = client.receive(true);
    EXPECT_EQ(answer.status, head.status) << "HEAD " << head.target;
    EXPECT_EQ(answer.contentType, head.contentType) << "HEAD " << head.target;
    EXPECT_EQ(answer.body, "");
  }
  const Answer after = client.receive();
  EXPECT_EQ(after.status, 200) << after.body;
  EXPECT_EQ(after.json()["host"], true) << after.body;
}

// Requests that came in one packet, or while the one before waited for its call, are answered
// at once, each once; after a closing answer the client sees the end at once.
TEST(TesselnetServer, EveryRequestOfAConnectionIsAnsweredAndACloseEndsItAtOnce) {
  const std::string read = get("/api/read?offsets=altitude");
  const std::string write = post("/api/write", kWrite);
  const std::string closingRead = get("/api/read?offsets=altitude", "Connection: close\r\n");
  const struct {
    const char* name;
    std::string first;
    // Sent while the first request's call is held up, if not empty.
    std::string whileWaiting;
    std::vector<int> statuses;
    std::size_t writes;
    bool closes;
  } cases[] = {
      {"a write and a read in one send", write + read, "", {200, 200}, 1, false},
      {"two reads and the state in one send",
       read + read + get("/api/state"),
       "",
       {200, 200, 200},
       0,
       false},
      {"a read that closes", closingRead, "", {200}, 0, true},
      {"a read, then one that closes, in one send", read + closingRead, "", {200, 200}, 0, true},
      {"a write sent while a read waits", read, write, {200, 200}, 1, false},
      {"a read that closes sent while a read waits", read, closingRead, {200, 200}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunningServer server(withWrites({{0x0D50, 8}}));
    Client client(server.port());
    if (!c.whileWaiting.empty()) {
      const int before = server.link().calls();
      server.link().stall(10s);
      client.send(c.first);
      ASSERT_TRUE(server.waitFor([&] { return server.link().calls() > before; }));
      client.send(c.whileWaiting);
      std::this_thread::sleep_for(50ms);
      server.link().resume();
    } else {
      client.send(c.first);
    }
    const Clock::time_point begun = Clock::now();
    for (const int status : c.statuses) {
      const Answer answer = client.receive();
      EXPECT_EQ(answer.status, status) << answer.body;
    }
    EXPECT_LT(Clock::now() - begun, 1s) << "the answers waited";
    if (c.closes) {
      EXPECT_EQ(client.closedWithin(1s), std::optional<std::string>(""))
          << "the connection was not closed at once after the closing answer";
    }
    EXPECT_EQ(server.link().writes().size(), c.writes);
  }
}

TEST(TesselnetServer, EveryAnswerHasTheSameHeadFields) {
  ServerLimits limits;
  limits.maxClients = 1;
  RunningServer server({}, limits);
  std::vector<std::string> heads;
  for (const char* target : {"/api/state", "/api/nothing"}) {
    Client client(server.port());
    client.send(get(target));
    heads.push_back(client.head());
  }
  ASSERT_TRUE(server.waitFor([&] { return server.connections() == 0; }));
  Client stream(server.port());
  stream.send(get("/api/stream"));
  heads.push_back(stream.head());
  Client turnedAway(server.port());
  heads.push_back(turnedAway.head());
  const char* kinds[] = {"an answer", "an error", "the stream's start", "the turn-away"};
  const char* statuses[] = {"HTTP/1.1 200 ", "HTTP/1.1 404 ", "HTTP/1.1 200 ", "HTTP/1.1 503 "};
  for (std::size_t i = 0; i < heads.size(); ++i) {
    SCOPED_TRACE(kinds[i]);
    EXPECT_TRUE(heads[i].starts_with(statuses[i])) << heads[i];
    for (const char* field : {"Cache-Control: no-store\r\n", "X-Content-Type-Options: nosniff\r\n",
                              "Server: tesselnet\r\n", "Content-Type: "}) {
      EXPECT_NE(heads[i].find(field), std::string::npos) << field << " missing in\n" << heads[i];
    }
  }
}

TEST(TesselnetServer, ExpectContinueIsAnsweredBeforeTheBody) {
  Options options;
  options.tokenRequired = true;
  RunningServer server(options);
  const std::string body = sizedRead(2000);
  const std::string head =
      "POST /api/read HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
      "Content-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n";
  Client client(server.port());
  client.send(withToken(head + "Authorization: Bearer {TOKEN}\r\n\r\n"));
  EXPECT_EQ(client.receive().status, 100) << "no interim answer: the client waits to send";
  client.send(body);
  const Answer answer = client.receive();
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.json()["values"][0]["size"], 2000);

  // Refused by its head: the body is never asked for.
  Client refused(server.port());
  refused.send(head + "\r\n");
  EXPECT_EQ(refused.receive().status, 401);
}

TEST(TesselnetServer, ListensOnANamedAddress) {
  Options options;
  options.address = "localhost";
  RunningServer server(options);
  Client client(server.port());
  EXPECT_EQ(client.request("GET", "/api/state").status, 200);
}

TEST(TesselnetServer, ATesselnetOnThePortIsToldFromAnythingElse) {
  RunningServer first({});
  net::io_context io;
  FakeLink link;
  LinkMonitor monitor;
  const Options options;
  Api api(options, "", monitor, pageFiles());
  HttpServer second(io, api, monitor, link, {});
  const ListenResult taken = second.listen("127.0.0.1", first.port());
  EXPECT_TRUE(taken.addressInUse) << taken.error;
  EXPECT_TRUE(tesselnetAnswers("127.0.0.1", first.port(), 10s));

  // Another program holds a port and keeps silent; nothing listens on a port; an address that
  // is not this computer's fails, but not for a port in use.
  tcp::acceptor silent(io, tcp::endpoint(net::ip::address_v4::loopback(), 0));
  const std::uint16_t silentPort = silent.local_endpoint().port();
  const ListenResult held = second.listen("127.0.0.1", silentPort);
  EXPECT_TRUE(held.addressInUse) << held.error;
  EXPECT_FALSE(tesselnetAnswers("127.0.0.1", silentPort, 1s));
  tcp::acceptor closed(io, tcp::endpoint(net::ip::address_v4::loopback(), 0));
  const std::uint16_t closedPort = closed.local_endpoint().port();
  closed.close();
  EXPECT_FALSE(tesselnetAnswers("127.0.0.1", closedPort, 1s));
  const ListenResult elsewhere = second.listen("192.0.2.1", 0);
  EXPECT_FALSE(elsewhere.ok());
  EXPECT_FALSE(elsewhere.addressInUse) << elsewhere.error;
}

// --- many and slow clients ---

std::string bearer() { return withToken("Authorization: Bearer {TOKEN}\r\n"); }

TEST(TesselnetConnections, SilentAndTricklingClientsAreClosedWithinSeconds) {
  RunningServer server({});
  Client silent(server.port());
  // One trickles its head, the other what follows a closing answer, which is drained.
  Client tricklingHead(server.port());
  tricklingHead.send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  Client tricklingAfterAnswer(server.port());
  ASSERT_EQ(tricklingAfterAnswer.request("GET", "/api/state", {}, "Connection: close\r\n").status,
            200);
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop) {
      const bool headOpen = tricklingHead.trySend("X");
      const bool drainOpen = tricklingAfterAnswer.trySend("X");
      if (!headOpen && !drainOpen) break;
      std::this_thread::sleep_for(300ms);
    }
  });
  const bool closed = server.waitFor([&] { return server.connections() == 0; }, 15s);
  stop = true;
  trickle.join();
  EXPECT_TRUE(closed) << "a silent or trickling connection is held past its deadline";
  EXPECT_TRUE(silent.closedWithin(1s)) << "the silent connection is still open";
}

TEST(TesselnetConnections, AnIdleFloodHoldsFewSocketsAndTheRestAreTurnedAwayAtOnce) {
  ServerLimits limits;
  limits.maxClients = 4;
  RunningServer server({}, limits);
  std::vector<std::unique_ptr<Client>> flood;
  for (int i = 0; i < 40; ++i) flood.push_back(std::make_unique<Client>(server.port()));
  // All but the newest few are answered and closed at once, long before the head time.
  for (int i = 0; i < 36; ++i) {
    const std::optional<std::string> answer = flood[i]->closedWithin(2s);
    ASSERT_TRUE(answer) << "connection " << i << " of the flood is held";
    EXPECT_TRUE(answer->starts_with("HTTP/1.1 503 ")) << i << ": " << *answer;
  }
  EXPECT_LT(server.connections(), limits.maxClients) << "idle connections took every slot";
  // A client that sends its request is served all the same.
  Client late(server.port());
  EXPECT_EQ(late.request("GET", "/api/state").status, 200);
}

TEST(TesselnetConnections, TheTabletWithTheTokenIsServedWhileAnonymousConnectionsAreHeld) {
  Options options;
  options.tokenRequired = true;
  ServerLimits limits;
  limits.maxClients = 4;
  RunningServer server(options, limits);
  StreamClient stream(server.port(), withToken("/api/stream?token={TOKEN}"));
  ASSERT_EQ(stream.statusLine(), "HTTP/1.1 200 OK");
  std::vector<std::unique_ptr<Client>> anonymous;
  for (int i = 0; i < 10; ++i) anonymous.push_back(std::make_unique<Client>(server.port()));
  EXPECT_TRUE(server.waitFor([&] { return server.connections() == limits.maxClients; }));

  Client tablet(server.port());
  const Answer answer = tablet.request("GET", "/api/values", {}, bearer());
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(tablet.request("GET", "/", {}, bearer()).status, 200) << "a second request";
  EXPECT_TRUE(stream.nextNamed("values", 10s)) << "the tablet's stream goes on";
}

// What this process holds in memory, in bytes.
std::size_t processMemory() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PagefileUsage;
#else
  std::size_t pages = 0;
  std::size_t resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

TEST(TesselnetConnections, AChunkedBodyThatNeverEndsIsRefusedAndHoldsNoMemory) {
  constexpr std::size_t kFlood = 32u << 20;
  const std::string head =
      "POST /api/read HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  const struct {
    const char* name;
    std::string start;
    char filler;
  } floods[] = {
      {"a chunk-size line", head + "1;x=", 'a'},
      {"a trailer", head + "4\r\nabcd\r\n0\r\nX-Trailer: ", 'a'},
  };
  RunningServer server({});
  for (const auto& flood : floods) {
    SCOPED_TRACE(flood.name);
    const std::size_t before = processMemory();
    auto client = std::make_unique<Client>(server.port());
    std::size_t sent = 0;
    std::thread sender([&] {
      const std::string filler(64 * 1024, flood.filler);
      if (!client->trySend(flood.start)) return;
      while (sent < kFlood && client->trySend(filler)) sent += filler.size();
    });
    const Answer answer = client->receive();
    client->socket().shutdown(tcp::socket::shutdown_both);
    sender.join();
    EXPECT_EQ(answer.status, 413) << answer.body;
    EXPECT_LT(processMemory(), before + kFlood / 4)
        << "the server took " << sent << " bytes of it into memory";
    client.reset();
    Client after(server.port());
    EXPECT_EQ(after.request("GET", "/api/state").status, 200);
  }
}

TEST(TesselnetConnections, AnEvictedConnectionThatIsBeingAnsweredGetsOnlyItsOwnAnswer) {
  ServerLimits limits;
  limits.maxClients = 4;  // three anonymous connections at most
  RunningServer server({}, limits);
  Client answered(server.port());
  Client idle(server.port());
  Client alsoIdle(server.port());
  ASSERT_TRUE(server.waitFor([&] { return server.connections() == 3; }));
  // With the io thread held, the oldest one's request (refused by its head) and a newcomer
  // arrive together: the newcomer evicts it while its answer is on its way.
  const std::uint16_t port = server.port();
  std::promise<void> release;
  server.post([held = release.get_future().share()] { held.wait(); });
  answered.send(withHost("rebound.example.com"));
  Client newcomer(port);
  release.set_value();
  const std::optional<std::string> text = answered.closedWithin(10s);
  ASSERT_TRUE(text) << "the evicted connection is held";
  EXPECT_TRUE(text->starts_with("HTTP/1.1 403 ")) << *text;
  EXPECT_EQ(text->find("HTTP/1.1 503 "), std::string::npos) << *text;
}

// --- the link on a thread of its own ---

TEST(TesselnetLinkCalls, AHungLinkHoldsUpNoOneElse) {
  ServerLimits limits;
  limits.keepAlive = 300ms;
  RunningServer server(withWrites({{0x0D50, 8}}), limits);
  StreamClient stream(server.port(), "/api/stream?rate=10");
  ASSERT_EQ(stream.statusLine(), "HTTP/1.1 200 OK");
  ASSERT_TRUE(stream.nextNamed("values", 10s));
  // Longer than all that follows takes, however slow the machine; resumed at the end.
  const int before = server.link().calls();
  server.link().stall(30s);
  ASSERT_TRUE(server.waitFor([&] { return server.link().calls() > before; }))
      << "the stream's poll did not come to the hung link";

  Client other(server.port());
  for (const char* target : {"/", "/api/state", "/api/values"}) {
    const Clock::time_point begun = Clock::now();
    const Answer answer = other.request("GET", target);
    EXPECT_EQ(answer.status, 200) << target;
    EXPECT_LT(Clock::now() - begun, 1s) << target << " waited for the hung link";
    if (std::string(target) == "/api/values") {
      EXPECT_EQ(answer.json()["values"]["altitude"], 1200) << "not the newest snapshot";
    }
  }
  EXPECT_TRUE(stream.keepAlives(3, 5s)) << "the stream's keep-alive stopped with the link";

  // A read or write whose call cannot begin is never made, and its client is told so.
  for (const std::string& body : {sizedRead(4), kWrite}) {
    const Clock::time_point begun = Clock::now();
    const Answer answer = other.request("POST", body == kWrite ? "/api/write" : "/api/read", body);
    EXPECT_EQ(answer.status, 503) << body << ": " << answer.body;
    EXPECT_LT(Clock::now() - begun, 3s) << body;
  }
  server.link().resume();
  const Answer read = other.request("GET", "/api/read?offsets=altitude");
  EXPECT_EQ(read.status, 200) << "the link does not answer once the host goes on";
  EXPECT_TRUE(server.link().writes().empty()) << "a write that was refused was made later";
  EXPECT_EQ(other.request("POST", "/api/write", kWrite).status, 200);
  EXPECT_EQ(server.link().writes().size(), 1u);
}

TEST(TesselnetLinkCalls, TheHostIsAskedAtACappedRateHoweverClientsLoop) {
  RunningServer server(withWrites({{0x0D50, 8}}));
  const auto elapsedMs = [](Clock::time_point begun) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun).count();
  };

  // Four clients that loop on the values share the snapshot's polls.
  int calls = server.link().calls();
  Clock::time_point begun = Clock::now();
  std::atomic<int> answered{0};
  std::vector<std::thread> loops;
  for (int i = 0; i < 4; ++i) {
    loops.emplace_back([&] {
      Client client(server.port());
      for (int j = 0; j < 25; ++j) answered += client.request("GET", "/api/values").status == 200;
    });
  }
  for (std::thread& loop : loops) loop.join();
  long long took = elapsedMs(begun);
  calls = server.link().calls() - calls;
  EXPECT_EQ(answered, 100);
  EXPECT_LE(calls, took / static_cast<long long>(kMinPollIntervalMs) + 1)
      << calls << " polls in " << took << " ms";

  // A client that loops on reads is held to the worker's pace.
  Client client(server.port());
  calls = server.link().calls();
  begun = Clock::now();
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(client.request("GET", "/api/read?offsets=altitude").status, 200);
  }
  took = elapsedMs(begun);
  calls = server.link().calls() - calls;
  EXPECT_LE(calls, took / LinkWorker::kMinCallInterval.count() + LinkWorker::kCallBurst)
      << calls << " reads in " << took << " ms";
}

TEST(TesselnetLinkCalls, EachFailureSaysWhetherTheWriteMayStillBeMade) {
  RunningServer server(withWrites({{0x0D50, 8}}));
  Client client(server.port());
  const struct {
    int code;
    const char* target;
    std::string body;
    int status;
    const char* error;
  } cases[] = {
      // Timed out: the host may carry the write out when it goes on.
      {TESSEL_ERR_NO_ANSWER, "/api/write", kWrite, 504, "the write may still be made"},
      {TESSEL_ERR_NO_ANSWER, "/api/read", sizedRead(4), 502, "the link failed: fake result 9"},
      {TESSEL_ERR_NO_SERVER, "/api/write", kWrite, 502, "the link failed: fake result 7"},
      // Refused: the server stops at a record, after those before it.
      {TESSEL_ERR_REFUSED, "/api/write", kWrite, 504,
       "the link failed: fake result 10; the write may have been made: read back before you send "
       "it again"},
      {TESSEL_ERR_REFUSED, "/api/read", sizedRead(4), 502, "the link failed: fake result 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " answered " + std::to_string(c.code));
    server.link().failWith(c.code);
    const Answer answer = client.request("POST", c.target, c.body);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_NE(answer.json().value("error", "").find(c.error), std::string::npos) << answer.body;
  }
}

TEST(TesselnetLinkCalls, ARefusedBlockFailsEveryRequestInItAndNoWriteIsMadeTwice) {
  ServerLimits limits;
  limits.linkQueue = 30s;
  RunningServer server(withWrites({{0x0D50, 16}}), limits);
  server.link().refuseOffset(0x7777);
  const int before = server.link().calls();
  server.link().stall(30s);
  ASSERT_TRUE(server.waitFor([&] { return server.link().calls() > before; }));
  // Queued behind the hung call in this order, so that the next call carries them together.
  const std::string first = R"({"writes": [{"offset": "0x0D50", "size": 8, "value": 1}]})";
  const std::string second = R"({"writes": [{"offset": "0x0D58", "size": 8, "value": 2}]})";
  Client firstWriter(server.port());
  Client reader(server.port());
  Client secondWriter(server.port());
  firstWriter.send(post("/api/write", first));
  std::this_thread::sleep_for(200ms);
  reader.send(get("/api/read?offsets=0x7777:4"));
  std::this_thread::sleep_for(200ms);
  secondWriter.send(post("/api/write", second));
  std::this_thread::sleep_for(200ms);
  const int queued = server.link().calls();
  server.link().resume();
  const std::string mayBeMade =
      "the link failed: fake result 10; the write may have been made: read back before you send it "
      "again";
  for (Client* writer : {&firstWriter, &secondWriter}) {
    const Answer answer = writer->receive();
    EXPECT_EQ(answer.status, 504) << answer.body;
    EXPECT_EQ(answer.json().value("error", ""), mayBeMade);
  }
  const Answer read = reader.receive();
  EXPECT_EQ(read.status, 502) << read.body;
  EXPECT_EQ(read.json().value("error", ""), "the link failed: fake result 10");
  const auto blocks = server.link().blocks();
  ASSERT_GT(blocks.size(), static_cast<std::size_t>(queued));
  std::vector<std::uint32_t> offsets;
  for (const FakeLink::Record& record : blocks[queued]) {
    offsets.push_back(record.offset);
  }
  EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0x0D50, 0x7777, 0x0D58}))
      << "the three did not share one call";
  // The first write was made before the refused read, once; nothing of the block again.
  std::map<std::uint32_t, int> made;
  for (const WriteItem& write : server.link().writes()) ++made[write.offset];
  EXPECT_EQ(made, (std::map<std::uint32_t, int>{{0x0D50, 1}}));
}

TEST(TesselnetLinkCalls, AQueuedWriteWhoseClientWentIsNeverMade) {
  ServerLimits limits;
  limits.linkQueue = 60s;  // only the client's going may take the write back
  RunningServer server(withWrites({{0x0D50, 8}}), limits);
  Client reader(server.port());
  const int before = server.link().calls();
  server.link().stall(60s);
  reader.send("GET /api/read?offsets=altitude HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_TRUE(server.waitFor([&] { return server.link().calls() > before; }));
  {
    Client writer(server.port());
    writer.send(post("/api/write", kWrite));
    ASSERT_TRUE(server.waitFor([&] { return server.connections() == 2; }));
  }
  EXPECT_TRUE(server.waitFor([&] { return server.connections() == 1; }))
      << "the gone writer's connection is held while its write waits";
  server.link().resume();
  EXPECT_EQ(reader.receive().status, 200);
  // Calls are made in the order they came: a read sent now comes after the write's call.
  EXPECT_EQ(reader.request("GET", "/api/read?offsets=altitude").status, 200);
  EXPECT_TRUE(server.link().writes().empty()) << "the write of a client that went was made";
}

TEST(TesselnetLinkCalls, AResultThatThrowsLeavesTheServerServing) {
  RunningServer server({});
  Client client(server.port());
  server.link().throwFromResultText(true);
  const Answer read = client.request("GET", "/api/read?offsets=altitude");
  EXPECT_EQ(read.status, 200) << read.body;
  EXPECT_EQ(read.json()["values"][0]["value"], 1200) << read.body;
  server.link().throwFromResultText(false);
  EXPECT_EQ(client.request("GET", "/api/read?offsets=altitude").status, 200);
}

TEST(TesselnetServer, AFaultOutsideAnyRequestLeavesTheServerServing) {
  RunningServer server({});
  server.post([] { throw std::runtime_error("a fault outside any request"); });
  Client client(server.port());
  EXPECT_EQ(client.request("GET", "/api/state").status, 200);
}

// --- the stream ---

std::int64_t altitudeOf(const SseEvent& event) { return event.data["values"]["altitude"]; }

TEST(TesselnetStream, StartsWithTheLinkAndTheValues) {
  RunningServer server({});
  StreamClient stream(server.port(), "/api/stream?changes=1");
  ASSERT_EQ(stream.statusLine(), "HTTP/1.1 200 OK");
  const auto link = stream.next();
  ASSERT_TRUE(link);
  EXPECT_EQ(link->name, "link");
  EXPECT_EQ(link->data["host"], true);
  EXPECT_EQ(link->data["server"], true);
  const auto values = stream.next();
  ASSERT_TRUE(values);
  EXPECT_EQ(values->name, "values");
  EXPECT_EQ(altitudeOf(*values), 1200);
  // Nothing changes: nothing more comes.
  EXPECT_FALSE(stream.next(500ms)) << "an event without a change";
}

TEST(TesselnetStream, ValuesComeAtMostAtTheRateAndTheNewestLast) {
  RunningServer server({});
  StreamClient stream(server.port(), "/api/stream?rate=4&changes=1");
  ASSERT_EQ(stream.statusLine(), "HTTP/1.1 200 OK");
  ASSERT_TRUE(stream.nextNamed("values", 10s));
  // 200 changes in about a second and a half: a few events, about 250 ms apart.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= 200; ++i) {
    server.link().setInteger(units::offset::kAircraftAltitude, 4, 2000 + i);
    std::this_thread::sleep_for(7ms);
  }
  const auto changingMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
  std::vector<SseEvent> events;
  while (auto event = stream.next(1500ms)) events.push_back(*event);
  ASSERT_GE(events.size(), 2u);
  EXPECT_LE(events.size(), static_cast<std::size_t>(changingMs / 250 + 3))
      << "more than the rate allows in " << changingMs << " ms";
  // While the values change at every poll, each event holds the values of its own moment; the
  // last holds the final values of an earlier poll. Events go at least three quarters of an
  // interval apart, and the snapshot each carries may be up to a poll older than its sending.
  const auto closest = 250 * 3 / 4 - static_cast<int>(pollIntervalMs(4));
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_GE(events[i].data["time"].get<int>() - events[i - 1].data["time"].get<int>(), closest);
  }
  for (std::size_t i = 1; i < events.size(); ++i) {
    EXPECT_GT(events[i].data["sequence"].get<int>(), events[i - 1].data["sequence"].get<int>());
  }
  EXPECT_EQ(altitudeOf(events.back()), 2200) << "the newest values came last";
}

TEST(TesselnetStream, AFaultWhileASnapshotIsTakenInLeavesTheStreamGoingOn) {
  RunningServer server({});
  StreamClient stream(server.port(), "/api/stream?rate=10&changes=1");
  ASSERT_EQ(stream.statusLine(), "HTTP/1.1 200 OK");
  ASSERT_TRUE(stream.nextNamed("values", 10s));
  auto thrown = std::make_shared<std::atomic<bool>>(false);
  server.post([&server, thrown] {
    server.monitor().setSnapshotHook([thrown] {
      if (!thrown->exchange(true)) throw std::runtime_error("a fault in the snapshot");
    });
  });
  ASSERT_TRUE(server.waitFor([&] { return thrown->load(); }));
  server.link().setInteger(units::offset::kAircraftAltitude, 4, 1300);
  const auto event = stream.nextNamed("values", 5s);
  ASSERT_TRUE(event) << "the stream stopped after the fault";
  EXPECT_EQ(event->data["values"]["altitude"], 1300);
  // Reads that wait for a snapshot are answered from new ones too.
  server.link().setInteger(units::offset::kAircraftAltitude, 4, 1400);
  Client client(server.port());
  EXPECT_EQ(client.request("GET", "/api/values").json()["values"]["altitude"], 1400);
}

// With the aircraft parked: changes=0 (the default) gets an event every period carrying every
// value; changes=1 gets nothing after its first.
TEST(TesselnetStream, AStreamKeepsItsRateWhileTheValuesStandStill) {
  const struct {
    const char* target;
    std::size_t values;  // in each event
    bool everyPeriod;
  } cases[] = {
      {"/api/stream?rate=10", 13, true},
      {"/api/stream?rate=10&values=altitude,heading,0x0100:2", 3, true},
      {"/api/stream?rate=10&changes=1", 13, false},
      {"/api/stream?rate=10&values=altitude,heading,0x0100:2&changes=1", 3, false},
  };
  RunningServer server({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    StreamClient stream(server.port(), c.target);
    ASSERT_EQ(stream.statusLine(), "HTTP/1.1 200 OK");
    const auto first = stream.nextNamed("values", 10s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data["values"].size(), c.values);
    int events = 0;
    const Clock::time_point end = Clock::now() + 2s;
    while (Clock::now() < end) {
      const auto event = stream.nextNamed(
          "values", std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
      if (!event) break;
      ++events;
      EXPECT_EQ(event->data["values"].size(), c.values) << "not every value";
    }
    if (c.everyPeriod) {
      // 20 in two seconds; a loaded machine may lose a few, and none come early.
      EXPECT_GE(events, 12);
      EXPECT_LE(events, 21);
    } else {
      EXPECT_EQ(events, 0) << "values that stood still were sent again";
    }
  }
}

// Every period means every reading: a link that hangs brings none, so nothing is sent again.
TEST(TesselnetStream, WhileTheLinkHangsAStreamOfEveryPeriodSendsOnlyKeepAlives) {
  ServerLimits limits;
  limits.keepAlive = 300ms;
  for (const char* target : {"/api/stream?rate=10", "/api/stream?rate=10&values=altitude"}) {
    SCOPED_TRACE(target);
    RunningServer server({}, limits);
    StreamClient stream(server.port(), target);
    ASSERT_EQ(stream.statusLine(), "HTTP/1.1 200 OK");
    ASSERT_TRUE(stream.nextNamed("values", 10s));
    const int before = server.link().calls();
    server.link().stall(30s);
    ASSERT_TRUE(server.waitFor([&] { return server.link().calls() > before; }));
    // What the polls before the hang read may still be on its way.
    stream.tally(500ms);
    std::map<std::string, int> seen = stream.tally(2s);
    EXPECT_EQ(seen["values"], 0) << "the last reading was sent again";
    EXPECT_GE(seen[":"], 3) << "no keep-alives while the link hangs";
    server.link().resume();
  }
}

TEST(TesselnetStream, TheLinkGoesAndComesBackAndTheStreamResumes) {
  RunningServer server({});
  StreamClient stream(server.port(), "/api/stream?rate=20");
  ASSERT_EQ(stream.statusLine(), "HTTP/1.1 200 OK");
  ASSERT_TRUE(stream.nextNamed("values", 10s));

  server.link().setHost(false);
  const auto gone = stream.nextNamed("link", 5s);
  ASSERT_TRUE(gone) << "no link event when the host went";
  EXPECT_EQ(gone->data["host"], false);
  EXPECT_EQ(gone->data["server"], false);
  const auto empty = stream.nextNamed("values", 5s);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->data["values"].is_null());

  server.link().setInteger(units::offset::kAircraftAltitude, 4, 3000);
  server.link().setHost(true);
  const auto back = stream.nextNamed("link", 5s);
  ASSERT_TRUE(back) << "no link event when the host came back";
  EXPECT_EQ(back->data["host"], true);
  EXPECT_EQ(back->data["server"], true);
  const auto resumed = stream.nextNamed("values", 5s);
  ASSERT_TRUE(resumed);
  EXPECT_EQ(altitudeOf(*resumed), 3000);
}

TEST(TesselnetStream, WithoutStreamsTheLinkIsPolledOnlyForTheTrack) {
  ServerLimits limits;
  limits.trackPoll = 400ms;
  RunningServer server({}, limits);
  {
    StreamClient stream(server.port(), "/api/stream?rate=50");
    ASSERT_EQ(stream.statusLine(), "HTTP/1.1 200 OK");
    const int before = server.link().calls();
    EXPECT_TRUE(server.waitFor([&] { return server.link().calls() >= before + 20; }))
        << "the link is not polled for a stream";
  }
  EXPECT_TRUE(server.waitFor([&] { return server.streamClients() == 0; }));
  const int settled = server.link().calls();
  std::this_thread::sleep_for(1000ms);  // a stream's polls would show as many reads
  EXPECT_LE(server.link().calls(), settled + 3) << "the link is polled at a stream's pace";
}

// --- the track ---

void moveNorth(FakeLink& link, double latitude) {
  link.setInteger(units::offset::kAircraftLatitude, 8, units::rawFromLatitude(latitude));
}

TEST(TesselnetTrack, TheSnapshotsLeaveATrackWhileNoOneWatches) {
  ServerLimits limits;
  limits.trackPoll = 50ms;
  RunningServer server({}, limits);
  const HostValues host;
  // Three places 100 m apart, each held until a poll has seen it.
  ASSERT_TRUE(server.waitFor([&] { return server.link().calls() >= 1; }));
  for (int i = 1; i <= 3; ++i) {
    const int reads = server.link().calls();
    moveNorth(server.link(), host.latitude + i * 0.0009);
    ASSERT_TRUE(server.waitFor([&] { return server.link().calls() >= reads + 2; }));
  }
  Client client(server.port());
  Answer answer;
  EXPECT_TRUE(server.waitFor([&] {
    answer = client.request("GET", "/api/track");
    return answer.json()["last"] == 4;
  })) << answer.body;
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.contentType, "application/json");
  const Json track = answer.json();
  EXPECT_EQ(track["flight"], 1);
  EXPECT_EQ(track["last"], 4);
  EXPECT_EQ(track["limit"], FlightTrack::kMaxPoints);
  const Json& points = track["points"];
  ASSERT_EQ(points.size(), 4u) << answer.body;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(points[i]["number"], i + 1);
    EXPECT_NEAR(points[i]["latitude"].get<double>(), host.latitude + i * 0.0009, 1e-9);
  }
  const Json& first = points[0];
  EXPECT_NEAR(first["longitude"].get<double>(), host.longitude, 1e-9);
  EXPECT_EQ(first["altitude"], 1200);
  EXPECT_EQ(first["groundSpeed"], converted("groundSpeed", host.groundSpeedRaw));
  EXPECT_NEAR(first["cameraLatitude"].get<double>(), host.cameraLatitude, 1e-9);
  EXPECT_NEAR(first["cameraLongitude"].get<double>(), host.cameraLongitude, 1e-9);
  EXPECT_EQ(first["cameraAltitude"], 1500);
  EXPECT_LT(first["time"].get<int>(), points[3]["time"].get<int>());

  const struct {
    const char* target;
    std::size_t points;
  } sinces[] = {
      {"/api/track?since=0", 4},    {"/api/track?since=2", 2},
      {"/api/track?since=4", 0},    {"/api/track?since=0x2", 2},
      {"/api/track?since=1000", 0}, {"/api/track?since=18446744073709551615", 0},
  };
  for (const auto& since : sinces) {
    const Answer after = client.request("GET", since.target);
    ASSERT_EQ(after.status, 200) << since.target << ": " << after.body;
    EXPECT_EQ(after.json()["points"].size(), since.points) << since.target;
    EXPECT_EQ(after.json()["last"], 4) << since.target;
  }
  for (const char* bad : {"/api/track?since=", "/api/track?since=-1", "/api/track?since=1.5",
                          "/api/track?since=two", "/api/track?since=18446744073709551616"}) {
    const Answer refused = client.request("GET", bad);
    EXPECT_EQ(refused.status, 400) << bad;
    EXPECT_TRUE(refused.json().contains("error")) << bad << ": " << refused.body;
  }
  EXPECT_EQ(client.request("POST", "/api/track", "{}").status, 405);
}

TEST(TesselnetTrack, AHostRestartBeginsANewTrack) {
  ServerLimits limits;
  limits.trackPoll = 50ms;
  RunningServer server({}, limits);
  Client client(server.port());
  ASSERT_TRUE(server.waitFor(
      [&] { return client.request("GET", "/api/track").json()["points"].size() == 1; }));
  server.link().setHost(false);
  const int reads = server.link().calls();
  ASSERT_TRUE(server.waitFor([&] { return server.link().calls() >= reads + 2; }));
  EXPECT_EQ(client.request("GET", "/api/track").json()["flight"], 1)
      << "the track of the flight stays while the host is gone";
  server.link().setHost(true);
  ASSERT_TRUE(server.waitFor([&] {
    return client.request("GET", "/api/track").json()["flight"] == 2;
  })) << "the host came back and the track did not begin again";
  EXPECT_EQ(client.request("GET", "/api/track").json()["points"].size(), 1u);
}

// Numbers begin at 1 in every run: a page that slept across a restart tells the new track by
// its instance.
TEST(TesselnetTrack, EachRunsTrackHasAnInstanceOfItsOwn) {
  std::set<std::uint64_t> instances;
  for (int run = 0; run < 3; ++run) {
    RunningServer server({});
    Client client(server.port());
    ASSERT_TRUE(server.waitFor(
        [&] { return client.request("GET", "/api/track").json()["points"].size() == 1; }));
    const Json track = client.request("GET", "/api/track").json();
    EXPECT_EQ(track["flight"], 1);
    ASSERT_TRUE(track["instance"].is_number_unsigned()) << track.dump();
    EXPECT_LT(track["instance"].get<std::uint64_t>(), std::uint64_t{1} << 53)
        << "more than a page's numbers hold exactly";
    instances.insert(track["instance"].get<std::uint64_t>());
    EXPECT_EQ(client.request("GET", "/api/track").json()["instance"], track["instance"]);
  }
  EXPECT_EQ(instances.size(), 3u);
}

TEST(TesselnetStream, StreamClientsCountTowardTheLimit) {
  ServerLimits limits;
  limits.maxClients = 2;
  RunningServer server({}, limits);
  StreamClient first(server.port(), "/api/stream");
  StreamClient second(server.port(), "/api/stream");
  ASSERT_EQ(first.statusLine(), "HTTP/1.1 200 OK");
  ASSERT_EQ(second.statusLine(), "HTTP/1.1 200 OK");
  StreamClient third(server.port(), "/api/stream");
  EXPECT_EQ(third.statusLine(), "HTTP/1.1 503 Service Unavailable");
}

// --- streams of a client's own values ---

// The values of an own stream's event by name, or by offset for those without one.
std::map<std::string, Json> ownValues(const SseEvent& event) {
  std::map<std::string, Json> values;
  for (const Json& value : event.data["values"]) {
    values[value.contains("name") ? value["name"].get<std::string>()
                                  : value["offset"].get<std::string>()] = value;
  }
  return values;
}

TEST(TesselnetOwnStream, StreamsExactlyItsValuesAsReadsAnswerThem) {
  RunningServer server({});
  StreamClient stream(server.port(), "/api/stream?rate=10&values=heading,altitude,0x0574:4");
  ASSERT_EQ(stream.statusLine(), "HTTP/1.1 200 OK");
  const auto event = stream.nextNamed("values", 10s);
  ASSERT_TRUE(event);
  ASSERT_EQ(event->data["values"].size(), 3u) << event->data.dump();
  const Json& heading = event->data["values"][0];
  EXPECT_EQ(heading["name"], "heading");
  EXPECT_EQ(heading["offset"], "0x0580");
  EXPECT_DOUBLE_EQ(heading["converted"].get<double>(), 90.0);
  EXPECT_EQ(event->data["values"][1]["value"], 1200);
  const Json& raw = event->data["values"][2];
  EXPECT_FALSE(raw.contains("name"));
  EXPECT_FALSE(raw.contains("converted"));
  EXPECT_EQ(raw["offset"], "0x0574");
  EXPECT_EQ(raw["hex"], "b0040000");
  EXPECT_EQ(raw["value"], 1200);
  EXPECT_EQ(event->id, std::to_string(event->data["sequence"].get<std::uint64_t>()));
  EXPECT_EQ(event->data["link"]["server"], true);
}

TEST(TesselnetOwnStream, ValuesListsAreCheckedAsReadsAre) {
  struct Case {
    const char* query;
    const char* reason;
  };
  const Case cases[] = {
      {"values=nope", "unknown name 'nope'"},
      {"values=altitude,0x0574:0", "size 0 at 0x0574"},
      {"values=0xFFFFFFFE:4", "the read at 0xFFFFFFFE runs past the end"},
      {"values=0x0574", "unknown name '0x0574'"},
      {"values=0x0574:x", "bad entry '0x0574:x': give OFFSET:SIZE or a name"},
      {"values=", "give values=OFFSET:SIZE,NAME,..."},
      {"values=%zz", "give values=OFFSET:SIZE,NAME,..."},
      {"values=0x1000:20000,0x8000:20000", "the reads do not fit one request block"},
      {"values=altitude&changes=yes", "give changes=1 or changes=0"},
      {"values=altitude&rate=51", "bad rate: give 1 to 50 updates a second"},
      {"values=0x0100:1{,0x0100:1 x64}", "give at most 64 values to one stream"},
  };
  RunningServer server({});
  Client client(server.port());
  for (const Case& c : cases) {
    std::string query = c.query;
    if (const std::size_t at = query.find("{,0x0100:1 x64}"); at != std::string::npos) {
      std::string many;
      for (int i = 0; i < 64; ++i) many += ",0x0100:1";
      query.replace(at, std::string_view("{,0x0100:1 x64}").size(), many);
    }
    const Answer answer = client.request("GET", "/api/stream?" + query);
    EXPECT_EQ(answer.status, 400) << c.query;
    EXPECT_EQ(answer.json()["error"], c.reason) << c.query;
  }
}

TEST(TesselnetOwnStream, EverySubscriberGetsEveryValueInItsFirstEvent) {
  RunningServer server({});
  const std::string target = "/api/stream?rate=20&values=altitude,heading&changes=1";
  StreamClient first(server.port(), target);
  ASSERT_EQ(first.statusLine(), "HTTP/1.1 200 OK");
  ASSERT_TRUE(first.nextNamed("values", 10s));
  // Later ones join the group that is polled already, and still get the values at once.
  for (int i = 0; i < 3; ++i) {
    StreamClient later(server.port(), target);
    ASSERT_EQ(later.statusLine(), "HTTP/1.1 200 OK");
    const auto event = later.nextNamed("values", 2s);
    ASSERT_TRUE(event) << "subscriber " << i + 2 << " got no first event";
    const auto values = ownValues(*event);
    ASSERT_EQ(values.size(), 2u) << event->data.dump();
    EXPECT_EQ(values.at("altitude")["value"], 1200);
  }
}

TEST(TesselnetOwnStream, ChangesOnlySendsWhatChanged) {
  RunningServer server({});
  StreamClient stream(server.port(), "/api/stream?rate=20&values=altitude,heading,bank&changes=1");
  ASSERT_EQ(stream.statusLine(), "HTTP/1.1 200 OK");
  const auto first = stream.nextNamed("values", 10s);
  ASSERT_TRUE(first);
  EXPECT_EQ(ownValues(*first).size(), 3u);

  server.link().setInteger(units::offset::kAircraftAltitude, 4, 1300);
  const auto altitude = stream.nextNamed("values", 5s);
  ASSERT_TRUE(altitude);
  auto values = ownValues(*altitude);
  ASSERT_EQ(values.size(), 1u) << altitude->data.dump();
  EXPECT_EQ(values.at("altitude")["value"], 1300);

  server.link().setInteger(units::offset::kHeading, 4, 0x20000000);
  const auto heading = stream.nextNamed("values", 5s);
  ASSERT_TRUE(heading);
  values = ownValues(*heading);
  ASSERT_EQ(values.size(), 1u) << heading->data.dump();
  EXPECT_DOUBLE_EQ(values.at("heading")["converted"].get<double>(), 45.0);
  EXPECT_GT(std::stoull(heading->id), std::stoull(altitude->id));

  // Without changes=1 every event carries every value.
  StreamClient whole(server.port(), "/api/stream?rate=20&values=altitude,heading,bank");
  ASSERT_EQ(whole.statusLine(), "HTTP/1.1 200 OK");
  ASSERT_TRUE(whole.nextNamed("values", 10s));
  server.link().setInteger(units::offset::kAircraftAltitude, 4, 1400);
  const auto next = whole.nextNamed("values", 5s);
  ASSERT_TRUE(next);
  EXPECT_EQ(ownValues(*next).size(), 3u);
}

// The values of every stream are read at every poll: together they take at most one block, so
// that streams never take every call from reads and writes.
TEST(TesselnetOwnStream, AllStreamsValuesTogetherFitOneBlock) {
  // Only changes: the standing values then make one event of some 50 KB a stream, not one each
  // second to clients that read none of them.
  const auto longList = [](std::uint32_t offset) {
    std::string list = "/api/stream?rate=1&changes=1&values=";
    for (int i = 0; i < 60; ++i) list += (i ? "," : "") + offsetText(offset + i) + ":400";
    return list;
  };
  RunningServer server({});
  auto first = std::make_unique<StreamClient>(server.port(), longList(0x1000));
  ASSERT_EQ(first->statusLine(), "HTTP/1.1 200 OK");
  Client client(server.port());
  const Answer refused = client.request("GET", longList(0x2000));
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.json().value("error", ""), "too many streamed values");
  StreamClient same(server.port(), longList(0x1000));
  EXPECT_EQ(same.statusLine(), "HTTP/1.1 200 OK") << "the same list takes no more room";
  StreamClient small(server.port(), "/api/stream?rate=1&values=altitude");
  EXPECT_EQ(small.statusLine(), "HTTP/1.1 200 OK");
  first.reset();
  same.socket().close();
  ASSERT_TRUE(server.waitFor([&] { return server.streamClients() == 1; }));
  StreamClient later(server.port(), longList(0x2000));
  EXPECT_EQ(later.statusLine(), "HTTP/1.1 200 OK") << "the room of a closed stream is not free";
}

TEST(TesselnetOwnStream, AStalledReaderGetsTheNewestValuesNotABacklog) {
  RunningServer server({});
  constexpr int kRate = 20;
  constexpr auto kPeriod = std::chrono::milliseconds(1000 / kRate);
  StreamClient stream(server.port(), "/api/stream?rate=20&values=altitude", 2048);
  ASSERT_EQ(stream.statusLine(), "HTTP/1.1 200 OK");
  ASSERT_TRUE(stream.nextNamed("values", 10s));
  // The value changes at the stream's rate while the client takes nothing for 5 s: a backlog
  // would hold 100 events.
  std::atomic<std::int64_t> altitude = 2000;
  std::atomic<bool> changing = true;
  std::thread changer([&] {
    while (changing) {
      server.link().setInteger(units::offset::kAircraftAltitude, 4, ++altitude);
      std::this_thread::sleep_for(kPeriod);
    }
  });
  std::this_thread::sleep_for(5s);
  const std::int64_t atResume = altitude;
  int stale = 0;
  std::optional<SseEvent> fresh;
  while (auto event = stream.nextNamed("values", 5s)) {
    if (ownValues(*event).at("altitude")["value"].get<std::int64_t>() >= atResume - 2) {
      fresh = event;
      break;
    }
    ++stale;
  }
  changing = false;
  changer.join();
  ASSERT_TRUE(fresh) << "no fresh event after the stall";
  // Only what the sockets' buffers took before they were full comes first: not the stall's
  // worth.
  EXPECT_LT(stale, 50) << "a backlog of events was kept for the stalled reader";
  EXPECT_EQ(server.streamClients(), 1) << "a reader stalled for 5 s was dropped";
  const Json stats = Client(server.port()).request("GET", "/api/stats").json();
  EXPECT_GT(stats["streams"][0]["merged"].get<int>(), 0) << stats.dump();
}

TEST(TesselnetOwnStream, AReconnectWithTheLastEventIdGetsTheNewestValuesAtOnce) {
  ServerLimits limits;
  limits.snapshotWait = 5s;
  RunningServer server({}, limits);
  {
    StreamClient before(server.port(), "/api/stream");
    ASSERT_EQ(before.statusLine(), "HTTP/1.1 200 OK");
    ASSERT_TRUE(before.nextNamed("values", 10s));
  }
  // The host stalls: no new snapshot comes, and a new stream would wait for one.
  server.link().stall(30s);
  StreamClient resumed(server.port(), "/api/stream", 0, "Last-Event-ID: 7\r\n");
  ASSERT_EQ(resumed.statusLine(), "HTTP/1.1 200 OK");
  const auto values = resumed.nextNamed("values", 1s);
  ASSERT_TRUE(values) << "the reconnect waited for a snapshot";
  EXPECT_EQ(altitudeOf(*values), 1200);
  server.link().resume();
}

// --- the catalogue, one request of many reads, and the figures ---

TEST(TesselnetCatalogue, NamesListEveryNamedValueAndWhetherThisServerWritesIt) {
  RunningServer server(withWrites({{0x0D50, 8}}));
  Client client(server.port());
  const Answer answer = client.request("GET", "/api/names");
  ASSERT_EQ(answer.status, 200);
  const Json names = answer.json()["names"];
  ASSERT_EQ(names.size(), units::namedValues().size());
  std::map<std::string, Json> byName;
  for (const Json& name : names) byName[name["name"]] = name;
  EXPECT_EQ(byName.at("altitude"), Json({{"name", "altitude"},
                                         {"offset", "0x0574"},
                                         {"size", 4},
                                         {"unit", "metres"},
                                         {"label", "aircraft altitude"},
                                         {"writable", false}}));
  EXPECT_EQ(byName.at("cameraLatitude")["writable"], true);
  EXPECT_EQ(byName.at("heading")["unit"], "degrees");
}

TEST(TesselnetCatalogue, EveryNamedValueAndAThousandOffsetsAreOneRequestAndOneCall) {
  RunningServer server({});
  Json offsets = Json::array();
  for (const units::NamedValue& value : units::namedValues()) {
    offsets.push_back({{"name", value.name}});
  }
  for (std::uint32_t i = 0; i < 1000; ++i) {
    server.link().setInteger(0x4000 + 4 * i, 4, i);
    offsets.push_back({{"offset", 0x4000 + 4 * i}, {"size", 4}});
  }
  Client client(server.port());
  const int callsBefore = server.link().calls();
  const Answer answer = client.request("POST", "/api/read", Json{{"offsets", offsets}}.dump());
  ASSERT_EQ(answer.status, 200) << answer.body;
  const Json values = answer.json()["values"];
  ASSERT_EQ(values.size(), offsets.size());
  EXPECT_EQ(values.back()["value"], 999);
  const auto blocks = server.link().blocks();
  const bool oneCall = std::any_of(blocks.begin() + callsBefore, blocks.end(),
                                   [&](const auto& block) { return block.size() >= 1000; });
  EXPECT_TRUE(oneCall) << "the request was split over calls";
}

TEST(TesselnetCoalescing, ReadsOfManyClientsShareCallsAndGetTheirOwnValues) {
  RunningServer server({});
  constexpr int kClients = 8;
  for (int i = 0; i < kClients; ++i) server.link().setInteger(0x6000 + 4 * i, 4, 500 + i);
  // While the host stalls, every client's read comes to wait.
  server.link().stall(400ms);
  const int callsBefore = server.link().calls();
  std::vector<std::thread> clients;
  std::vector<Json> answers(kClients);
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      Client client(server.port());
      char target[64];
      std::snprintf(target, sizeof target, "/api/read?offsets=0x%X:4", 0x6000 + 4 * i);
      answers[static_cast<std::size_t>(i)] = client.request("GET", target).json();
    });
  }
  for (std::thread& client : clients) client.join();
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(answers[static_cast<std::size_t>(i)]["values"][0]["value"], 500 + i)
        << "client " << i;
  }
  EXPECT_LT(server.link().calls() - callsBefore, kClients) << "each read had a call of its own";
}

TEST(TesselnetFigures, StatsShowTheCallsTheirRequestsStreamsAndStalls) {
  RunningServer server({});
  StreamClient stream(server.port(), "/api/stream?rate=10&values=altitude,heading&changes=1");
  ASSERT_EQ(stream.statusLine(), "HTTP/1.1 200 OK");
  ASSERT_TRUE(stream.nextNamed("values", 10s));
  Client client(server.port());
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(client.request("GET", "/api/read?offsets=altitude").status, 200);
  Json stats = client.request("GET", "/api/stats").json();
  EXPECT_GT(stats["calls"].get<int>(), 0);
  // A poll's snapshot and the stream's values are two requests, which share a call unless the
  // worker's slot comes between them.
  EXPECT_GE(stats["requests"].get<int>(), stats["calls"].get<int>());
  EXPECT_GE(stats["requests"].get<int>(), 5 + 2) << "the reads and at least one poll";
  EXPECT_GT(stats["callsPerSecond"].get<double>(), 0);
  EXPECT_GE(stats["requestsPerCall"].get<double>(), 1);
  for (const char* time : {"waitMs", "callMs", "answerMs"}) {
    EXPECT_GE(stats[time]["p99"].get<double>(), stats[time]["p50"].get<double>()) << time;
  }
  ASSERT_EQ(stats["streams"].size(), 1u);
  EXPECT_EQ(stats["streams"][0],
            Json({{"rate", 10}, {"values", 2}, {"changesOnly", true}, {"merged", 0}}));
  EXPECT_EQ(stats["stallsLastMinute"], 0);
  EXPECT_EQ(stats["oneCallPerRequest"], false);

  server.link().failWith(TESSEL_ERR_NO_ANSWER);
  EXPECT_EQ(client.request("GET", "/api/read?offsets=altitude").status, 502);
  server.link().failWith(TESSEL_OK);
  stats = client.request("GET", "/api/stats").json();
  EXPECT_GE(stats["stallsLastMinute"].get<int>(), 1) << "a call that timed out is no stall";
}

}  // namespace
}  // namespace tesselnet
