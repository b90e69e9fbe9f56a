#include "tools/tesselnet/options.h"

#include <algorithm>

#include "link/values/record_values.h"
#include "tools/tesselnet/text_fields.h"
#include "units/host_units.h"

namespace tesselnet {

using linkvalues::offsetText;
using linkvalues::parseOffset;
using linkvalues::parseRange;
using linkvalues::parseUnsigned;
using linkvalues::quotedText;

const char kUsage[] =
    "tesselnet - serves Tessel, the link server inside a running Flight Simulator, over HTTP\n"
    "with JSON, and a live map page.\n"
    "\n"
    "Usage: tesselnet [--listen ADDRESS:PORT] [--allow-write OFFSET[:SIZE][,...]]\n"
    "                 [--max-clients N] [--open] [--one-call-per-request] [--help]\n"
    "\n"
    "  (no options)        listens on 127.0.0.1:8017 only; no token is needed\n"
    "  --listen A:P        listens on address A, port P; every request must then carry the\n"
    "                      access token printed at start (Authorization: Bearer TOKEN, or\n"
    "                      ?token=TOKEN in the address)\n"
    "  --allow-write LIST  what may be written: OFFSET:SIZE allows writes inside\n"
    "                      [OFFSET, OFFSET+SIZE), OFFSET alone the named value that starts\n"
    "                      there (0x0D50: the camera's latitude, 8 bytes); given again, its\n"
    "                      list is added; without it every write is refused\n"
    "  --max-clients N     connections at once (default 32)\n"
    "  --open              opens the live map in the default browser; when a tesselnet\n"
    "                      answers on the port already, opens its page and ends\n"
    "  --one-call-per-request\n"
    "                      calls the simulator once for every request, instead of once for\n"
    "                      all that wait; only for comparing the two (/api/stats)\n"
    "  --help              prints this text\n"
    "\n"
    "Exit codes: 0 done, 1 could not listen, 2 bad arguments.\n"
    "\n"
    "Its API is described at /api/openapi.json (OpenAPI 3.1), and its calls for pages and\n"
    "Node programs are at /tessel.js: http://127.0.0.1:8017/api/openapi.json without options.\n";

namespace {

// Adds the entries to `list`.
std::string parseWriteList(std::string_view text, WriteList& list) {
  for (std::string_view entry : split(text, ',')) {
    const auto badEntry = [&] {
      return "bad --allow-write entry " + quotedText(entry) +
             ": give OFFSET or OFFSET:SIZE, such as 0x0D50:24";
    };
    if (entry.find(':') != std::string_view::npos) {
      const linkvalues::ParsedRange parsed = parseRange(entry, 0xFFFFFFFFu);
      if (!parsed.ok()) return badEntry();
      list.add(parsed.range);
      continue;
    }
    WriteRange range;
    if (!parseOffset(entry, range.offset)) return badEntry();
    // An offset alone must not open everything after it: it stands for one known value.
    const units::NamedValue* known = units::namedValueAt(range.offset);
    if (known == nullptr) {
      return "bad --allow-write entry " + quotedText(entry) + ": no named value starts at " +
             offsetText(range.offset) + "; give OFFSET:SIZE for a range";
    }
    // 0x0D50 alone thus opens its 8 bytes, 0x0D50 to 0x0D57, and nothing beyond.
    range.size = known->size;
    list.add(range);
  }
  return {};
}

std::string parseListen(std::string_view text, Options& options) {
  // The last colon splits, so an address may hold colons of its own.
  const std::size_t colon = text.rfind(':');
  std::uint64_t port = 0;
  // The missing colon must be tested first: npos + 1 wraps to 0, and the whole text would be
  // parsed as the port. The upper bound keeps the cast to 16 bits below from changing the number.
  if (colon == std::string_view::npos || colon == 0 ||
      !parseUnsigned(text.substr(colon + 1), port) || port == 0 || port > 65535) {
    return "bad --listen " + quotedText(text) + ": give ADDRESS:PORT, such as 0.0.0.0:8017";
  }
  options.address = std::string(text.substr(0, colon));
  options.port = static_cast<std::uint16_t>(port);
  // Set for whatever address is given, the loopback one included.
  options.tokenRequired = true;
  return {};
}

}  // namespace

// A write must lie wholly inside one range; adjoining ranges are not joined. With 0x0D50:24, which
// ends before 0x0D68, 8 bytes at 0x0D60 pass and 8 bytes at 0x0D64 do not. The sums are 64-bit
// because in 32 bits 0xFFFFFFFF + 2 would wrap to 1 and pass the end test.
bool WriteList::allows(std::uint32_t offset, std::uint32_t size) const {
  return std::any_of(ranges_.begin(), ranges_.end(), [&](const WriteRange& range) {
    return offset >= range.offset &&
           std::uint64_t{offset} + size <= std::uint64_t{range.offset} + range.size;
  });
}

ParsedOptions parseOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  Options& options = parsed.options;
  for (std::size_t i = 0; i < args.size() && parsed.ok(); ++i) {
    const std::string& arg = args[i];
    const bool takesValue = arg == "--listen" || arg == "--allow-write" || arg == "--max-clients";
    // Must come before the branches, which read args[++i] without a check. The next argument is
    // taken as the value whatever it looks like: in "--listen --open", "--open" is parsed as the
    // address and refused.
    if (takesValue && i + 1 == args.size()) {
      parsed.error = arg + " needs a value";
    } else if (arg == "--listen") {
      // Given twice, the later address and port win, while --allow-write adds up.
      parsed.error = parseListen(args[++i], options);
    } else if (arg == "--allow-write") {
      parsed.error = parseWriteList(args[++i], options.writes);
    } else if (arg == "--max-clients") {
      std::uint64_t count = 0;
      if (!parseUnsigned(args[++i], count) || count < 1 || count > 1000) {
        parsed.error = "bad --max-clients " + quotedText(args[i]) + ": give 1 to 1000";
      }
      options.maxClients = static_cast<int>(count);
    } else if (arg == "--open") {
      options.openBrowser = true;
    } else if (arg == "--one-call-per-request") {
      options.coalesce = false;
    } else if (arg == "--help") {
      // Parsing goes on, so a bad argument after --help is still an error.
      options.help = true;
    } else {
      parsed.error = "unknown argument " + quotedText(arg);
    }
  }
  return parsed;
}

std::string tokenText(std::span<const std::uint8_t, kTokenBytes> bytes) {
  return hexText(bytes.data(), kTokenBytes);
}

bool tokenMatches(std::string_view expected, std::string_view candidate) {
  // An empty expected token matches nothing, not even an empty candidate.
  if (expected.empty() || candidate.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Differences are gathered over the full length without an early exit, so the time taken does
    // not tell how many leading characters were right.
    difference |= static_cast<unsigned char>(expected[i] ^ candidate[i]);
  }
  return difference == 0;
}

bool listensOnEveryAddress(const Options& options) {
  return options.address == "0.0.0.0" || options.address.empty();
}

// A specific listening address is used as it is and `host` ignored. When listening on every
// address there is no single one to open, so `host` stands in, or the loopback address if that is
// empty.
std::string pageAddress(const Options& options, std::string_view token, std::string_view host) {
  std::string name(host);
  if (!listensOnEveryAddress(options)) {
    name = options.address;
  } else if (name.empty()) {
    name = "127.0.0.1";
  }
  std::string address = "http://" + name + ":" + std::to_string(options.port) + "/";
  // The result then contains the token, so whoever sees this address can use the server.
  if (options.tokenRequired) address += "?token=" + std::string(token);
  return address;
}

}  // namespace tesselnet
