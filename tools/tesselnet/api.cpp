#include "tools/tesselnet/api.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "link/protocol/request_block.h"
#include "link/tesselclient/tessel_client.h"
#include "link/values/record_values.h"
#include "tools/tesselnet/clock.h"
#include "tools/tesselnet/stream_pacer.h"
#include "tools/tesselnet/text_fields.h"
#include "units/host_units.h"

namespace tesselnet {

using Json = nlohmann::ordered_json;
using linkvalues::offsetText;
using linkvalues::parseOffset;
using linkvalues::parseUnsigned;
using linkvalues::quotedText;
using linkvalues::RangeFault;

namespace {

// Gives 0 to 15, or -1 for any other character. Callers must test for the negative value before
// they combine two digits.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Query values as a browser encodes them; false for a broken escape.
bool percentDecoded(std::string_view text, std::string& decoded) {
  // Decodes in one pass: "a%2Cb+c" becomes "a,b c". After a false return the text holds only the
  // part before the broken escape.
  decoded.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i] == '+' ? ' ' : text[i];
      continue;
    }
    // Both digits must lie inside the text: "%41" passes with i + 2 = 2 below the size 3, while
    // "%4" is refused.
    if (i + 2 >= text.size()) return false;
    const int high = hexDigit(text[i + 1]);
    const int low = hexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    decoded += static_cast<char>(high * 16 + low);
    // Steps over the two digits; the loop's own increment steps over the percent sign.
    i += 2;
  }
  return true;
}

bool hexBytes(std::string_view text, std::vector<std::uint8_t>& bytes) {
  // Digits come in pairs, which also keeps text[i + 1] in range below. Empty text passes with no
  // bytes, so a caller that needs some has to check for that.
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexDigit(text[i]);
    const int low = hexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return true;
}

// A request's target: its path and, after '?', its query.
struct Target {
  explicit Target(std::string_view target)
      : path(target.substr(0, target.find('?'))),
        query(path.size() == target.size() ? std::string_view{} : target.substr(path.size() + 1)) {}
  // Both are views into the caller's text and are valid only as long as it is. The path must stay
  // declared before the query, because members are initialised in this order and the query's start
  // is computed from the path's length.
  std::string_view path;
  std::string_view query;
};

// The token of "Bearer TOKEN", the scheme in any case; empty for any other scheme.
std::string_view bearerToken(std::string_view authorization) {
  constexpr std::string_view kScheme = "Bearer";
  const std::size_t space = authorization.find(' ');
  if (space == std::string_view::npos || !sameText(authorization.substr(0, space), kScheme)) {
    return {};
  }
  authorization.remove_prefix(space);
  // When only spaces follow the scheme, find_first_not_of gives npos, and substr would throw for
  // it. The smaller of the two positions gives an empty token instead.
  return authorization.substr(std::min(authorization.find_first_not_of(' '), authorization.size()));
}

// A Host header that names this computer's loopback: 127.0.0.1, localhost or [::1], with a
// port or without.
bool namesThisComputer(std::string_view host) {
  std::size_t nameEnd = host.find(':');
  // An IPv6 address has colons of its own, so its name ends at the bracket: "[::1]:8080" splits
  // into "[::1]" and ":8080". For other names the first colon ends the name, or npos takes the
  // whole text.
  if (host.starts_with('[')) {
    const std::size_t bracket = host.find(']');
    if (bracket == std::string_view::npos) return false;
    nameEnd = bracket + 1;
  }
  const std::string_view name = host.substr(0, nameEnd);
  const std::string_view port = host.substr(name.size());
  // The port is either absent or a colon with at least one digit; a colon alone is refused.
  const bool portOk =
      port.empty() || (port.size() > 1 && port[0] == ':' &&
                       port.find_first_not_of("0123456789", 1) == std::string_view::npos);
  return portOk && (name == "127.0.0.1" || name == "[::1]" || sameText(name, "localhost"));
}

constexpr char kWriteUnconfirmed[] =
    "the simulator did not answer in time: the write may still be made when it goes on; read "
    "the values back before you send it again";

constexpr char kWriteMayBeMade[] =
    "; the write may have been made: read back before you send it again";

constexpr char kRawKindsRefused[] = "raw record kinds are not served over the network";

bool isRawPath(std::string_view path) {
  for (std::string_view raw : {"/api/address", "/api/token", "/api/search", "/api/raw"}) {
    // Matches the path itself and whatever lies below it: "/api/raw/x" is raw, "/api/rawdata" is
    // not. The index is in range because a path that starts with the prefix without being equal to
    // it is longer.
    if (path == raw || (path.starts_with(raw) && path[raw.size()] == '/')) return true;
  }
  return false;
}

bool hasRawKey(const Json& item) {
  return item.is_object() &&
         (item.contains("address") || item.contains("token") || item.contains("pattern"));
}

// A request body and its list of items under `key` (null when it has none).
struct ItemList {
  Json body;
  // Points into body, so the two must stay together: copying or moving the struct would leave it
  // pointing into the old value.
  const Json* items = nullptr;
};

// The parser itself keeps its nesting on the heap, but copying or printing a value recurses
// once a level: a few thousand levels end the io thread's stack. So nothing deeper than the
// limit is ever built; the parser only skips over it.
Json parsedBody(const std::string& text, bool& tooDeep) {
  tooDeep = false;
  const auto keep = [&](int depth, Json::parse_event_t event, Json&) {
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    // The outermost object or array has depth 0, so exactly kMaxJsonDepth levels pass and the next
    // one sets the flag. From then on the callback refuses everything, and no further value is
    // kept.
    if (opens && depth >= kMaxJsonDepth) tooDeep = true;
    return !tooDeep;
  };
  // The last argument turns exceptions off; broken text comes back as a discarded value, which
  // itemList tests for.
  return Json::parse(text, keep, false);
}

// Refuses bad JSON, and raw record kinds anywhere in the body or its items.
std::optional<Response> itemList(const std::string& text, const char* key, ItemList& list) {
  bool tooDeep = false;
  list.body = parsedBody(text, tooDeep);
  // Tested before is_discarded, because a body given up for its depth may also count as discarded
  // and would then get the less exact message.
  if (tooDeep) {
    return errorResponse(
        400, "bad JSON: nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  if (list.body.is_discarded() || !list.body.is_object()) return errorResponse(400, "bad JSON");
  const auto found = list.body.find(key);
  // The key's value may still be of any type; only the callers require a list that is not empty.
  list.items = found == list.body.end() ? nullptr : &*found;
  const bool rawItem = list.items && list.items->is_array() &&
                       std::any_of(list.items->begin(), list.items->end(), hasRawKey);
  if (hasRawKey(list.body) || rawItem) return errorResponse(403, kRawKindsRefused);
  return std::nullopt;
}

// A JSON offset: a number, or a string "0x0560" / "1376".
bool jsonOffset(const Json& value, std::uint32_t& offset) {
  if (value.is_number_unsigned()) {
    // Compared in 64 bits before narrowing, as 4294967296 would otherwise turn into offset 0.
    // Negative numbers and fractions are not unsigned and are refused at the end.
    if (value.get<std::uint64_t>() > 0xFFFFFFFFu) return false;
    offset = value.get<std::uint32_t>();
    return true;
  }
  if (value.is_string()) return parseOffset(value.get<std::string>(), offset);
  return false;
}

bool jsonSize(const Json& value, std::uint32_t& size) {
  // Size 0 passes here; readWork and Api::write refuse it with a message that names the offset.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > protocol::kBlockSize) {
    return false;
  }
  size = value.get<std::uint32_t>();
  return true;
}

// What /api/read answers for one read: its bytes, its integer and, by name, its value in its
// unit.
Json readValue(const ReadRequest& item, const std::uint8_t* answer) {
  // The ordered JSON type prints keys in the order they are set here.
  Json value;
  if (item.named) value["name"] = item.named->name;
  value["offset"] = offsetText(item.offset);
  value["size"] = item.size;
  value["hex"] = hexText(answer, item.size);
  // Other sizes are answered by their hex text alone, without "value" or "converted". The integer
  // is read as signed, so two bytes FF FF give -1.
  if (units::isIntegerSize(item.size)) {
    const std::int64_t raw = units::signedRaw(answer, item.size);
    value["value"] = raw;
    if (item.named) value["converted"] = units::convertedValue(item.named->unit, raw);
  }
  return value;
}

const char* unitText(units::Unit unit) {
  // There is no default label, so a compiler can warn when a unit is added to the enumeration and
  // not here.
  switch (unit) {
    case units::Unit::Latitude:
    case units::Unit::Longitude:
    case units::Unit::Heading:
    case units::Unit::Bank: return "degrees";
    case units::Unit::Metres:
    case units::Unit::FineAltitude: return "metres";
    case units::Unit::GroundSpeed:
    case units::Unit::VerticalSpeed: return "metres per second";
    case units::Unit::OnGround: return "1 on the ground, else 0";
  }
  return "";
}

// Why a read's or write's range (its size within one block) is refused; nothing when it is
// not.
std::optional<Response> rangeRefusal(const char* what, std::uint32_t offset, std::uint64_t size) {
  const std::string where = offsetText(offset);
  switch (linkvalues::rangeFault(offset, size, protocol::kBlockSize)) {
    case RangeFault::None: return std::nullopt;
    case RangeFault::ZeroSize: return errorResponse(400, "size 0 at " + where);
    case RangeFault::PastTheEnd:
      return errorResponse(400, std::string("the ") + what + " at " + where + " runs past the end");
    default: return errorResponse(400, "bad size at " + where);
  }
}

// A list of OFFSET:SIZE and names as a query gives it, checked as a read's; or why not.
std::variant<std::vector<ReadRequest>, Response> queryReads(std::string_view encoded,
                                                            std::string_view usage) {
  std::vector<ReadRequest> items;
  std::string decoded;
  if (!percentDecoded(encoded, decoded) || decoded.empty()) return errorResponse(400, usage);
  for (std::string_view entry : split(decoded, ',')) {
    if (const units::NamedValue* known = units::findNamedValue(entry)) {
      items.push_back({known->offset, known->size, known});
      continue;
    }
    const linkvalues::ParsedRange parsed = linkvalues::parseRange(entry, protocol::kBlockSize);
    switch (parsed.fault) {
      case RangeFault::NotARange: return errorResponse(400, "unknown name " + quotedText(entry));
      // Its range is checked with every read's in readWork.
      case RangeFault::None:
      case RangeFault::ZeroSize:
      case RangeFault::PastTheEnd:
        items.push_back({parsed.range.offset, parsed.range.size});
        continue;
      case RangeFault::BadOffset:
      case RangeFault::BadSize:
        return errorResponse(400,
                             "bad entry " + quotedText(entry) + ": give OFFSET:SIZE or a name");
    }
  }
  return items;
}

// The reads as one request's work, or why they cannot be one.
std::variant<std::shared_ptr<LinkWork>, Response> readWork(const std::vector<ReadRequest>& items) {
  auto work = std::make_shared<LinkWork>();
  for (const ReadRequest& item : items) {
    if (auto refused = rangeRefusal("read", item.offset, item.size)) return std::move(*refused);
    work->reads.add(item.offset, item.size);
  }
  if (!fitsOneBlock(work->blockBytes()))
    return errorResponse(400, "the reads do not fit one request block");
  return work;
}

// A link call; a done one answers what `compose` makes. A write whose call timed out may still
// be made when the simulator goes on, and one in a block the server refused may have been made
// before the record it stopped at: neither is said to have failed (504), and the client must
// not simply send it again. Every other failure was not carried out: 502.
template <typename Compose>
LinkCall linkCall(std::shared_ptr<LinkWork> work, Compose compose) {
  const bool writes = !work->writes.empty();
  auto answer = [writes, compose = std::move(compose)](const LinkResult& result) {
    if (writes && result.code == TESSEL_ERR_NO_ANSWER) return errorResponse(504, kWriteUnconfirmed);
    if (writes && result.code == TESSEL_ERR_REFUSED) {
      return errorResponse(504, "the link failed: " + result.text + kWriteMayBeMade);
    }
    if (result.code != TESSEL_OK) return errorResponse(502, "the link failed: " + result.text);
    return compose();
  };
  return LinkCall{std::move(work), std::move(answer)};
}

}  // namespace

Response errorResponse(int status, std::string_view reason) {
  Response response;
  response.status = status;
  // The reason may quote the request's own bytes, which need not be UTF-8.
  response.body = Json{{"error", reason}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  return response;
}

Api::Api(const Options& options, std::string token, LinkMonitor& monitor,
         std::span<const PageFile> pages)
    : options_(options), token_(std::move(token)), monitor_(monitor), pages_(pages) {}

std::string Api::linkEvent() const {
  // The blank line ends the event. This event carries no id, so a browser keeps the id of the last
  // values event for its reconnect.
  return "event: link\ndata: " + monitor_.stateJson(options_.writes) + "\n\n";
}

std::string Api::valuesEvent() const {
  // A browser sends this id back when it reconnects, and Api::stream takes its presence as the
  // sign of a reconnect.
  return "id: " + std::to_string(monitor_.sequence()) +
         "\nevent: values\ndata: " + monitor_.valuesJson() + "\n\n";
}

std::string Api::ownValuesEvent(std::uint64_t id, std::uint64_t timeMs,
                                const std::vector<ReadRequest>& values,
                                const std::vector<std::uint8_t>* bytes,
                                const std::vector<bool>* included) const {
  Json answers = nullptr;
  if (bytes) {
    answers = Json::array();
    const std::uint8_t* answer = bytes->data();
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!included || (*included)[i]) answers.push_back(readValue(values[i], answer));
      answer += values[i].size;
    }
  }
  return "id: " + std::to_string(id) + "\nevent: values\ndata: " +
         valuesAnswer(monitor_.state(), id, timeMs, std::move(answers)) + "\n\n";
}

std::optional<Response> Api::refusal(const Request& request) const {
  if (options_.tokenRequired) {
    std::string_view given = bearerToken(request.authorization);
    // The header goes first. A browser's EventSource cannot set an Authorization header, so a
    // token in the query is accepted in its place.
    if (given.empty()) {
      if (auto fromQuery = queryParameter(Target(request.target).query, "token"))
        given = *fromQuery;
    }
    // A missing and a wrong token both give 401; only the text differs.
    if (!tokenMatches(token_, given)) {
      return errorResponse(401, given.empty() ? "an access token is needed" : "wrong access token");
    }
  } else if (!namesThisComputer(request.host)) {
    // Without a token only this computer is served: a page elsewhere must not reach the link
    // under a name of its own that points here.
    return errorResponse(403, "requests must name this computer (127.0.0.1 or localhost)");
  }
  // A browser names a page's origin; pages of other sites get nothing.
  if (!request.origin.empty() && !sameText("http://" + request.host, request.origin)) {
    return errorResponse(403, "requests from other sites are refused");
  }
  return std::nullopt;
}

Reply Api::handle(const Request& request) {
  const Target target(request.target);
  const std::string_view path = target.path;
  const std::string_view query = target.query;
  if (!path.starts_with('/')) return errorResponse(404, "nothing at " + std::string(path));
  if (isRawPath(path)) return errorResponse(403, kRawKindsRefused);

  const bool get = request.method == "GET";
  const bool post = request.method == "POST";
  // A page of another site can post a form's JSON body as text/plain, which a browser sends
  // without asking and, on some, without an Origin; a JSON type it cannot send so.
  const auto jsonBody = [&]() -> std::optional<Response> {
    const std::string_view type = request.contentType;
    std::string_view media = type.substr(0, type.find(';'));
    while (media.ends_with(' ') || media.ends_with('\t')) media.remove_suffix(1);
    if (sameText(media, "application/json")) return std::nullopt;
    return errorResponse(415, "send the body as Content-Type: application/json");
  };
  // HEAD is answered as GET without the body where a client may look before it loads.
  const bool getOrHead = get || request.method == "HEAD";
  auto wrongMethod = [&] {
    return errorResponse(405,
                         "method " + request.method + " is not served at " + std::string(path));
  };
  if (path == "/api/state") {
    if (!getOrHead) return wrongMethod();
    return SnapshotAnswer([this] {
      return Response{200, "application/json", monitor_.stateJson(options_.writes)};
    });
  }
  if (path == "/api/values") {
    if (!getOrHead) return wrongMethod();
    return SnapshotAnswer([this] {
      return Response{200, "application/json", monitor_.valuesJson()};
    });
  }
  if (path == "/api/read") {
    if (!get && !post) return wrongMethod();
    if (auto refused = post ? jsonBody() : std::nullopt) return *refused;
    return read(request, get ? query : std::string_view{});
  }
  if (path == "/api/write") {
    if (!post) return wrongMethod();
    if (auto refused = jsonBody()) return *refused;
    return write(request);
  }
  if (path == "/api/track") {
    if (!getOrHead) return wrongMethod();
    return track(query);
  }
  if (path == "/api/stream") {
    if (!get) return wrongMethod();
    return stream(request, query);
  }
  if (path == "/api/names") {
    if (!getOrHead) return wrongMethod();
    return names();
  }
  if (path == "/api/stats") {
    if (!getOrHead) return wrongMethod();
    return stats();
  }
  const std::string_view name = path == "/" ? "index.html" : path.substr(1);
  for (const PageFile& page : pages_) {
    if (page.name != name) continue;
    if (!getOrHead) return wrongMethod();
    return Response{200, std::string(page.contentType), std::string(page.bytes)};
  }
  return errorResponse(404, "nothing at " + std::string(path));
}

Response Api::track(std::string_view query) const {
  std::uint64_t since = 0;
  if (const auto given = queryParameter(query, "since"); given && !parseUnsigned(*given, since)) {
    return errorResponse(400, "bad since " + quotedText(*given) + ": give the number of a point");
  }
  const FlightTrack& track = monitor_.track();
  Json points = Json::array();
  for (const TrackPoint& point : track.after(since)) {
    const TrackFix& fix = point.fix;
    points.push_back(Json{{"number", point.number},
                          {"time", point.timeMs},
                          {"latitude", fix.latitude},
                          {"longitude", fix.longitude},
                          {"altitude", fix.altitude},
                          {"groundSpeed", fix.groundSpeed},
                          {"cameraLatitude", fix.cameraLatitude},
                          {"cameraLongitude", fix.cameraLongitude},
                          {"cameraAltitude", fix.cameraAltitude}});
  }
  return Response{200, "application/json",
                  Json{{"instance", track.instance()},
                       {"flight", track.flight()},
                       {"last", track.last()},
                       {"limit", track.maxPoints()},
                       {"points", std::move(points)}}
                      .dump()};
}

Reply Api::stream(const Request& request, std::string_view query) {
  StreamRequest stream;
  const std::optional<int> rate = streamRate(query);
  if (!rate) return errorResponse(400, "bad rate: give 1 to 50 updates a second");
  stream.rate = *rate;
  if (const auto list = queryParameter(query, "values")) {
    auto parsed = queryReads(*list, "give values=OFFSET:SIZE,NAME,...");
    if (auto* refused = std::get_if<Response>(&parsed)) return std::move(*refused);
    stream.values = std::get<std::vector<ReadRequest>>(std::move(parsed));
    if (stream.values.size() > kMaxStreamValues) {
      return errorResponse(
          400, "give at most " + std::to_string(kMaxStreamValues) + " values to one stream");
    }
    auto work = readWork(stream.values);
    if (auto* refused = std::get_if<Response>(&work)) return std::move(*refused);
    stream.reads = std::get<std::shared_ptr<LinkWork>>(std::move(work))->reads;
  }
  if (const auto changes = queryParameter(query, "changes")) {
    if (*changes != "0" && *changes != "1")
      return errorResponse(400, "give changes=1 or changes=0");
    stream.changesOnly = *changes == "1";
  }
  Response accepted;
  accepted.contentType = "text/event-stream";
  accepted.stream = std::move(stream);
  // A reconnect goes on at once with the newest values there are; a new stream waits for a
  // snapshot taken after it came.
  if (!request.lastEventId.empty()) return accepted;
  return SnapshotAnswer([accepted = std::move(accepted)] { return accepted; });
}

Response Api::names() const {
  Json names = Json::array();
  for (const units::NamedValue& value : units::namedValues()) {
    // "writable" is asked for the value's whole range of bytes under the current options, so a
    // client can see beforehand which names Api::write would let through.
    names.push_back(Json{{"name", value.name},
                         {"offset", offsetText(value.offset)},
                         {"size", value.size},
                         {"unit", unitText(value.unit)},
                         {"label", value.label},
                         {"writable", options_.writes.allows(value.offset, value.size)}});
  }
  return Response{200, "application/json", Json{{"names", std::move(names)}}.dump()};
}

Response Api::stats() const {
  const LinkFigures::Summary summary = monitor_.figures().summary(nowMs());
  const auto percentiles = [](const LinkFigures::Percentiles& p) {
    return Json{{"p50", p.p50}, {"p99", p.p99}};
  };
  Json streams = Json::array();
  for (const auto& [id, stream] : monitor_.figures().streams()) {
    streams.push_back(Json{{"rate", stream.rate},
                           {"values", stream.values},
                           {"changesOnly", stream.changesOnly},
                           {"merged", stream.merged}});
  }
  return Response{200, "application/json",
                  Json{{"seconds", LinkFigures::kWindowMs / 1000},
                       {"calls", summary.calls},
                       {"requests", summary.requests},
                       {"callsPerSecond", summary.callsPerSecond},
                       {"requestsPerCall", summary.requestsPerCall},
                       {"waitMs", percentiles(summary.wait)},
                       {"callMs", percentiles(summary.call)},
                       {"answerMs", percentiles(summary.answer)},
                       {"streams", std::move(streams)},
                       {"stallsLastMinute", summary.stallsLastMinute},
                       {"oneCallPerRequest", !options_.coalesce}}
                      .dump()};
}

Reply Api::read(const Request& request, std::string_view query) {
  std::vector<ReadRequest> items;
  // Both branches fill the same list, so everything after them is the same for a query and a body.
  if (request.method != "POST") {
    constexpr std::string_view kOffsetsUsage = "give offsets=OFFSET:SIZE,NAME,...";
    const std::optional<std::string_view> list = queryParameter(query, "offsets");
    if (!list) return errorResponse(400, kOffsetsUsage);
    auto parsed = queryReads(*list, kOffsetsUsage);
    if (auto* refused = std::get_if<Response>(&parsed)) return std::move(*refused);
    items = std::get<std::vector<ReadRequest>>(std::move(parsed));
  } else {
    ItemList parsed;
    // The list used below points into this parsed body, which therefore has to live until the loop
    // is done.
    if (auto refusal = itemList(request.body, "offsets", parsed)) return *refusal;
    const Json* list = parsed.items;
    if (!list || !list->is_array() || list->empty()) {
      return errorResponse(400, "give \"offsets\": a list of {offset, size} or {name}");
    }
    for (const Json& entry : *list) {
      if (!entry.is_object()) return errorResponse(400, "each offset is an object");
      if (entry.contains("name")) {
        // The entry is const, and reading a missing key of a const JSON object is undefined; hence
        // each contains() before a lookup.
        const Json& name = entry["name"];
        const units::NamedValue* known =
            name.is_string() ? units::findNamedValue(name.get<std::string>()) : nullptr;
        if (known == nullptr) return errorResponse(400, "unknown name " + name.dump());
        // A name already fixes its offset and size, so giving either beside it is refused even if
        // they agree.
        if (entry.contains("offset") || entry.contains("size")) {
          return errorResponse(400, "give a name or an offset with a size, not both");
        }
        items.push_back({known->offset, known->size, known});
        continue;
      }
      ReadRequest read;
      if (!entry.contains("offset") || !jsonOffset(entry["offset"], read.offset)) {
        return errorResponse(400, "bad offset: give a number or a \"0x...\" string");
      }
      if (!entry.contains("size") || !jsonSize(entry["size"], read.size)) {
        return errorResponse(400, "bad size for " + offsetText(read.offset));
      }
      // Size 0 and a range past the end are still possible here; readWork refuses both.
      items.push_back(read);
    }
  }
  return readItems(std::move(items));
}

Reply Api::readItems(std::vector<ReadRequest> items) {
  auto made = readWork(items);
  if (auto* refused = std::get_if<Response>(&made)) return std::move(*refused);
  std::shared_ptr<LinkWork> work = std::get<std::shared_ptr<LinkWork>>(std::move(made));
  auto compose = [work, items = std::move(items)] {
    Json values = Json::array();
    for (std::size_t i = 0; i < items.size(); ++i) {
      values.push_back(readValue(items[i], work->reads.answer(i)));
    }
    return Response{200, "application/json", Json{{"values", std::move(values)}}.dump()};
  };
  return linkCall(work, std::move(compose));
}

Reply Api::write(const Request& request) {
  ItemList parsed;
  if (auto refusal = itemList(request.body, "writes", parsed)) return *refusal;
  const Json* list = parsed.items;
  if (options_.writes.empty()) {
    return errorResponse(403, "writes are not allowed: start tesselnet with --allow-write");
  }
  if (!list || !list->is_array() || list->empty()) {
    return errorResponse(400, "give \"writes\": a list of {offset, size, value or hex}");
  }
  // Every write is checked before any is sent.
  auto work = std::make_shared<LinkWork>();
  std::vector<WriteItem>& writes = work->writes;
  for (const Json& entry : *list) {
    if (!entry.is_object()) return errorResponse(400, "each write is an object");
    WriteItem write;
    std::uint32_t size = 0;
    if (!entry.contains("offset") || !jsonOffset(entry["offset"], write.offset)) {
      return errorResponse(400, "bad offset: give a number or a \"0x...\" string");
    }
    const std::string where = offsetText(write.offset);
    const bool sized = entry.contains("size");
    if (sized && !jsonSize(entry["size"], size)) return errorResponse(400, "bad size at " + where);
    if (sized && size == 0) return *rangeRefusal("write", write.offset, size);
    if (entry.contains("hex") == entry.contains("value")) {
      return errorResponse(400, "give a value or hex bytes at " + where);
    }
    if (entry.contains("hex")) {
      const Json& hex = entry["hex"];
      if (!hex.is_string() || !hexBytes(hex.get<std::string>(), write.bytes) ||
          write.bytes.empty() || (sized && write.bytes.size() != size)) {
        return errorResponse(400, "bad hex bytes at " + where);
      }
    } else {
      const Json& value = entry["value"];
      if (!sized || !units::isIntegerSize(size)) {
        return errorResponse(400, "a value needs a size of 1, 2, 4 or 8 at " + where);
      }
      if (!value.is_number_integer()) {
        return errorResponse(400, "the value at " + where + " is no integer");
      }
      // An integer's JSON text is the text tesselctl takes: one rule for what fits.
      linkvalues::Record record{true, write.offset, size, 0};
      if (!linkvalues::parseValue(value.dump(), size, record.value).empty()) {
        return errorResponse(
            400,
            (value.is_number_unsigned() ? "value too large at " : "value too small at ") + where);
      }
      write.bytes = linkvalues::writeBytes(record);
    }
    if (auto refused = rangeRefusal("write", write.offset, write.bytes.size())) return *refused;
    writes.push_back(std::move(write));
  }
  if (!fitsOneBlock(work->blockBytes())) {
    return errorResponse(400, "the writes do not fit one request block");
  }
  for (const WriteItem& write : writes) {
    if (!options_.writes.allows(write.offset, static_cast<std::uint32_t>(write.bytes.size()))) {
      return errorResponse(403, "the write at " + offsetText(write.offset) + " (" +
                                    std::to_string(write.bytes.size()) +
                                    " bytes) is not on the write list");
    }
  }
  auto compose = [count = writes.size()] {
    return Response{200, "application/json", Json{{"written", count}}.dump()};
  };
  return linkCall(work, std::move(compose));
}

}  // namespace tesselnet
