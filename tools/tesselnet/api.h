// tesselnet's JSON API: a request, its answer, and the Api that refuses, answers or hands each
// request its own link call; every answer's JSON is composed here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/tesselnet/link.h"
#include "tools/tesselnet/link_monitor.h"
#include "tools/tesselnet/options.h"
#include "units/host_units.h"

namespace tesselnet {

// Arrays and objects inside each other in a request body; a request needs three.
constexpr int kMaxJsonDepth = 8;

struct Request {
  std::string method;
  std::string target;
  std::string authorization;
  std::string host;
  std::string origin;
  std::string body;
  // A stream's reconnect names the last event it got.
  std::string lastEventId;
  std::string contentType;
};

// One read of a request or a stream, by offset or by name.
struct ReadRequest {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  const units::NamedValue* named = nullptr;
};

// The values one stream may ask for: a stream's values are read at every poll, so a few long
// lists would take every call.
constexpr std::size_t kMaxStreamValues = 64;

// The stream a client asked for: the live map's named values, or values of its own.
struct StreamRequest {
  int rate = 0;
  // Empty: the named values of /api/values.
  std::vector<ReadRequest> values;
  // The reads of `values`, checked to fit a block, as each poll makes them.
  ReadList reads;
  // Only the values that changed since the client's last event.
  bool changesOnly = false;
};

struct Response {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  // GET /api/stream accepted: the server streams these events.
  std::optional<StreamRequest> stream = std::nullopt;
};

Response errorResponse(int status, std::string_view reason);

// A request's own work for the link, carried out by the thread that owns the link (with what
// else waits); `answer` makes the answer from its result right there, after the call, so it
// touches nothing but the work and the result. Where the request is answered, the result is
// recorded in the monitor.
struct LinkCall {
  std::shared_ptr<LinkWork> work;
  std::function<Response(const LinkResult&)> answer;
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

class Api {
 public:
  Api(const Options& options, std::string token, LinkMonitor& monitor,
      std::span<const PageFile> pages);
  // Answers a request that refusal() let through.
  Reply handle(const Request& request);
  // What its head alone refuses a request: no token or a wrong one, a Host that is not this
  // computer (without a token), another site's page. The body need not have come.
  std::optional<Response> refusal(const Request& request) const;
  // The first events of a stream: the link state, then the values.
  std::string linkEvent() const;
  std::string valuesEvent() const;
  // An event of a stream of its own values, numbered `id`: those `included` (all without it) of
  // `bytes` (the answers of `values` in their order), or null values when the link failed (no
  // bytes).
  std::string ownValuesEvent(std::uint64_t id, std::uint64_t timeMs,
                             const std::vector<ReadRequest>& values,
                             const std::vector<std::uint8_t>* bytes,
                             const std::vector<bool>* included) const;

 private:
  Response track(std::string_view query) const;
  Response names() const;
  Response stats() const;
  Reply stream(const Request& request, std::string_view query);
  Reply read(const Request& request, std::string_view query);
  Reply write(const Request& request);
  Reply readItems(std::vector<ReadRequest> items);

  const Options& options_;
  std::string token_;
  LinkMonitor& monitor_;
  std::span<const PageFile> pages_;
};

}  // namespace tesselnet
