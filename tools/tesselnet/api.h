// tesselnet's JSON API: a request, its answer, and the Api that refuses, answers or hands each
// request its own link call; every answer's JSON is composed here.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/tesselnet/link.h"
#include "tools/tesselnet/link_monitor.h"
#include "tools/tesselnet/options.h"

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
  Response track(std::string_view query) const;
  Reply read(const Request& request, std::string_view query);
  Reply write(const Request& request);
  Reply readItems(std::vector<ReadRequest> items);

  const Options& options_;
  std::string token_;
  LinkMonitor& monitor_;
  std::span<const PageFile> pages_;
};

}  // namespace tesselnet
