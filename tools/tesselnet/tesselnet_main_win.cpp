// tesselnet: serves the link of a running Tessel over HTTP with JSON, and the live map page.
// Everything but the token's random bytes, the session and the browser lives in the core.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/ip/tcp.hpp>
// After Asio, which brings winsock2.h before windows.h.
#include <shellapi.h>
#include <wincrypt.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tesselnet/api.h"
#include "tools/tesselnet/client_api_link_win.h"
#include "tools/tesselnet/http_server.h"
#include "tools/tesselnet/link_monitor.h"
#include "tools/tesselnet/link_worker.h"
#include "tools/tesselnet/options.h"
#include "tools/tesselnet/page_files.h"

namespace {

using namespace tesselnet;

// CryptGenRandom: the system's generator on every Windows the host runs on (XP included),
// where BCryptGenRandom needs Vista.
bool randomBytes(std::array<std::uint8_t, kTokenBytes>& bytes) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL,
                            CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
    return false;
  }
  const BOOL ok = CryptGenRandom(provider, static_cast<DWORD>(bytes.size()), bytes.data());
  CryptReleaseContext(provider, 0);
  return ok != FALSE;
}

void openInBrowser(const std::string& address) {
  ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// This computer's IPv4 network addresses, for the page's address on another device.
std::vector<std::string> networkAddresses(boost::asio::io_context& io) {
  std::vector<std::string> addresses;
  boost::system::error_code error;
  boost::asio::ip::tcp::resolver resolver(io);
  const auto results =
      resolver.resolve(boost::asio::ip::tcp::v4(), boost::asio::ip::host_name(error), "", error);
  if (error) return addresses;
  for (const auto& entry : results) {
    const auto address = entry.endpoint().address();
    if (address.is_loopback()) continue;
    const std::string text = address.to_string();
    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
      addresses.push_back(text);
    }
  }
  return addresses;
}

// A tesselnet that runs already answers within this, however busy.
constexpr std::chrono::milliseconds kRunningAnswerTime{3000};

int fail(int code, const std::string& message) {
  std::fprintf(stderr, "tesselnet: %s\n", message.c_str());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedOptions parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok()) {
    return fail(kExitBadArguments, parsed.error + " (tesselnet --help shows the usage)");
  }
  const Options& options = parsed.options;
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  std::string token;
  if (options.tokenRequired) {
    std::array<std::uint8_t, kTokenBytes> bytes{};
    if (!randomBytes(bytes)) {
      return fail(kExitCannotListen, "no access token: the system's random generator failed (" +
                                         std::to_string(GetLastError()) + ")");
    }
    token = tokenText(bytes);
  }

  boost::asio::io_context io;
  ClientApiLink link(kLinkTimeoutMs);
  LinkMonitor monitor;
  Api api(options, token, monitor, pageFiles());
  ServerLimits limits;
  limits.maxClients = options.maxClients;
  limits.coalesce = options.coalesce;
  HttpServer server(io, api, monitor, link, limits);
  const ListenResult listening = server.listen(options.address, options.port);
  const std::string address = pageAddress(options, token);
  if (!listening.ok()) {
    // The port is taken by the tesselnet that runs already: show its page. Whatever else holds
    // it, and every other failure, is reported.
    if (options.openBrowser && !options.tokenRequired && listening.addressInUse &&
        tesselnetAnswers(options.address, options.port, kRunningAnswerTime)) {
      openInBrowser(address);
      std::printf("tesselnet: one runs already; live map at %s\n", address.c_str());
      return kExitOk;
    }
    return fail(kExitCannotListen, listening.error);
  }
  std::printf("tesselnet: live map at %s\n", address.c_str());
  if (listensOnEveryAddress(options)) {
    for (const std::string& host : networkAddresses(io)) {
      std::printf("tesselnet: from another device: %s\n",
                  pageAddress(options, token, host).c_str());
    }
  }
  std::fflush(stdout);
  if (options.openBrowser) openInBrowser(address);
  runServing(io);
  return kExitOk;
}
