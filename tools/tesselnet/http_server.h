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
  int maxClients = kDefaultMaxClients;
  // A connection that sends no complete request for this long is closed.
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
