#include "tools/tesselnet/http_server.h"

#include <cstdio>
#include <optional>

#include "tools/tesselnet/server_shared.h"
#include "tools/tesselnet/text_fields.h"

namespace tesselnet {

HttpServer::HttpServer(net::io_context& io, Api& api, LinkMonitor& monitor, Link& link,
                       ServerLimits limits)
    : shared_(std::make_shared<Shared>(io, api, monitor, link, limits)) {}

HttpServer::~HttpServer() { stop(); }

namespace {

// "[::1]" as it is written in an address; a name is looked up, its IPv4 address first, as the
// page's address names it. localhost is this computer whatever the hosts file says (a machine
// without an entry for it fails the lookup), so it is never looked up.
std::optional<tcp::endpoint> endpointOf(net::io_context& io, const std::string& address,
                                        std::uint16_t port, beast::error_code& ec) {
  const bool bracketed = address.size() > 2 && address.front() == '[' && address.back() == ']';
  const std::string host = bracketed ? address.substr(1, address.size() - 2) : address;
  if (sameText(host, "localhost")) return tcp::endpoint(net::ip::address_v4::loopback(), port);
  const auto found = tcp::resolver(io).resolve(host, std::to_string(port), ec);
  if (ec || found.empty()) return std::nullopt;
  for (const auto& entry : found) {
    if (entry.endpoint().address().is_v4()) return entry.endpoint();
  }
  return found.begin()->endpoint();
}

}  // namespace

ListenResult HttpServer::listen(const std::string& address, std::uint16_t port) {
  beast::error_code ec;
  const std::optional<tcp::endpoint> found = endpointOf(shared_->io, address, port, ec);
  if (!found) return {"bad address " + address + ": " + ec.message()};
  const tcp::endpoint endpoint = *found;
  tcp::acceptor& acceptor = shared_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  // No SO_REUSEADDR: on Windows it would let a second tesselnet bind the port of the first.
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    beast::error_code ignored;
    acceptor.close(ignored);
    const bool inUse = ec == net::error::address_in_use;
    const std::string reason =
        inUse ? "the port is in use (does a tesselnet run already?)" : ec.message();
    return {"cannot listen on " + address + ":" + std::to_string(port) + ": " + reason, inUse};
  }
  shared_->accept();
  shared_->pollForTrack();
  return {};
}

bool tesselnetAnswers(const std::string& address, std::uint16_t port,
                      std::chrono::milliseconds limit) {
  net::io_context io;
  beast::error_code ec;
  const std::optional<tcp::endpoint> endpoint = endpointOf(io, address, port, ec);
  if (!endpoint) return false;
  beast::tcp_stream stream(io);
  beast::flat_buffer buffer;
  http::request<http::empty_body> request{http::verb::get, "/api/state", 11};
  request.set(http::field::host, "127.0.0.1");
  http::response_parser<http::empty_body> answer;
  bool answered = false;
  // One deadline for all of it: whatever else holds the port may take the request and keep
  // silent.
  stream.expires_after(limit);
  stream.async_connect(*endpoint, [&](beast::error_code connected) {
    if (connected) return;
    http::async_write(stream, request, [&](beast::error_code sent, std::size_t) {
      if (sent) return;
      http::async_read_header(stream, buffer, answer, [&](beast::error_code read, std::size_t) {
        answered = !read && answer.get()[http::field::server] == kServerName;
      });
    });
  });
  io.run();
  return answered;
}

std::uint16_t HttpServer::port() const {
  beast::error_code ec;
  return shared_->acceptor.local_endpoint(ec).port();
}

int HttpServer::connections() const { return static_cast<int>(shared_->open.size()); }

int HttpServer::streamClients() const { return static_cast<int>(shared_->streams.size()); }

void HttpServer::stop() {
  beast::error_code ignored;
  shared_->acceptor.close(ignored);
  shared_->acceptTimer.cancel();
  shared_->pollTimer.cancel();
  shared_->waitTimer.cancel();
  shared_->tickTimer.cancel();
  shared_->trackTimer.cancel();
  shared_->worker.stop();
  shared_->waiters.clear();
  std::vector<std::shared_ptr<Connection>> connections;
  for (const auto& [connection, weak] : shared_->open) {
    if (auto locked = weak.lock()) connections.push_back(std::move(locked));
  }
  for (const auto& connection : connections) connection->close();
}

void runServing(net::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "tesselnet: %s (serving on)\n", error.what());
    }
  }
}

}  // namespace tesselnet
