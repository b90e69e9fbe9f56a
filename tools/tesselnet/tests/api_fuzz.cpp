// libFuzzer target: any bytes as a request target, body or header, answered by the API against
// a fake link. Every answer must be one of the contract's codes with a JSON error, a body nested
// too deep is refused, and nothing may reach the link's writes but a write the list allows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "tools/tesselnet/api.h"
#include "tools/tesselnet/link_monitor.h"
#include "tools/tesselnet/options.h"
#include "tools/tesselnet/tests/fake_link.h"

namespace {

using namespace tesselnet;

constexpr char kToken[] = "00112233445566778899aabbccddeeff";

void check(bool holds) {
  if (!holds) __builtin_trap();
}

// The deepest nesting of brackets and braces outside strings.
int nestingDepth(const std::string& text) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  Options options;
  options.tokenRequired = (data[1] & 1) != 0;
  options.writes = WriteList({{0x0D50, 8}, {0x0B4C, 2}});
  FakeLink link;
  LinkMonitor monitor;
  Api api(options, kToken, monitor, {});

  Request request;
  request.host = "127.0.0.1:8017";
  request.authorization = std::string("Bearer ") + kToken;
  switch (data[0] % 4) {
    case 0: request = {"GET", text, request.authorization, request.host, "", "", "", ""}; break;
    case 1:
      request = {"POST", "/api/read", request.authorization, request.host, "",
                 text,   "",          "application/json"};
      break;
    case 2:
      request = {"POST", "/api/write", request.authorization, request.host, "",
                 text,   "",           "application/json"};
      break;
    case 3: request = {"GET", "/api/state?" + text, text, text, "", "", "", text}; break;
  }
  // The server's order of things, on one thread.
  const std::optional<Response> refused = api.refusal(request);
  const Reply reply = refused ? Reply(*refused) : api.handle(request);
  Response response;
  if (const auto* now = std::get_if<Response>(&reply)) response = *now;
  if (const auto* snapshot = std::get_if<SnapshotAnswer>(&reply)) response = (*snapshot)();
  if (const auto* call = std::get_if<LinkCall>(&reply)) {
    std::vector<LinkRecord> records;
    call->work->appendRecords(records);
    response = call->answer(linkResult(link, link.call(records)));
  }

  static const std::set<int> kCodes = {200, 400, 401, 403, 404, 405, 415, 502};
  check(kCodes.count(response.status) == 1);
  if (response.status != 200) {
    const nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
    check(body.is_object() && body.contains("error"));
  }
  // A body nested deeper than the limit is never taken, whatever it holds.
  if (!request.body.empty() && nestingDepth(request.body) > kMaxJsonDepth) {
    check(response.status == 400);
  }
  for (const WriteItem& write : link.writes()) {
    check(response.status == 200 && request.target == "/api/write");
    check(options.writes.allows(write.offset, static_cast<std::uint32_t>(write.bytes.size())));
  }
  return 0;
}
