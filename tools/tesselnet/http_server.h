// The HTTP side of tesselnet on Boost.Beast: one io thread carries every connection and every
// link call. Requests go to the Api; stream clients get events paced by their StreamPacer while
// the link is polled for them.
#pragma once

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/tesselnet/tesselnet_core.h"

namespace tesselnet {

struct ServerLimits {
  // Sockets held in all; a quarter of them only for clients that have shown the token.
  int maxClients = kDefaultMaxClients;
  // A request's head must be complete this long after the connection came (its first request)
  // or after the head's first byte (a later one); else the connection is closed.
  std::chrono::milliseconds head{5000};
  // A connection that was served waits this long for its next request, and a body this long.
  std::chrono::milliseconds idle{30000};
  // A stream client that takes nothing for this long is dropped.
  std::chrono::milliseconds streamStall{10000};
};

class HttpServer {
 public:
  HttpServer(boost::asio::io_context& io, Api& api, LinkMonitor& monitor, ServerLimits limits);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and starts accepting. Empty when listening, else why not.
  std::string listen(const std::string& address, std::uint16_t port);
  std::uint16_t port() const;
  // Open connections, stream clients included.
  int connections() const;
  int streamClients() const;
  // Stops accepting and closes every connection.
  void stop();

  // What the connections share; it lives as long as the last of them.
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tesselnet
