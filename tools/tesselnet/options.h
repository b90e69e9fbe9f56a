// tesselnet's command line: its options and usage, the write list, the access token and the
// page's address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/values/record_values.h"

namespace tesselnet {

enum ExitCode : int { kExitOk = 0, kExitCannotListen = 1, kExitBadArguments = 2 };

constexpr std::uint16_t kDefaultPort = 8017;
constexpr int kDefaultMaxClients = 32;
constexpr std::size_t kTokenBytes = 16;

// Writes inside [offset, offset + size) are allowed.
using WriteRange = linkvalues::OffsetRange;

class WriteList {
 public:
  WriteList() = default;
  explicit WriteList(std::vector<WriteRange> ranges) : ranges_(std::move(ranges)) {}
  bool empty() const { return ranges_.empty(); }
  void add(const WriteRange& range) { ranges_.push_back(range); }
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
  // One link call serves every request that waits; false: one call for each.
  bool coalesce = true;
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

}  // namespace tesselnet
