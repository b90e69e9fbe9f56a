// The HTTP side of tesselnet on Boost.Beast: one io thread carries every connection and never
// waits for the link, which a worker thread of its own calls. Requests go to the Api; state and
// values are answered from the newest snapshot, reads and writes once their own call is done;
// stream clients get events paced by their StreamPacer while the link is polled for them.
#pragma once

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/tesselnet/api.h"
#include "tools/tesselnet/link.h"
#include "tools/tesselnet/link_monitor.h"
#include "tools/tesselnet/options.h"
#include "tools/tesselnet/stream_pacer.h"

namespace tesselnet {

constexpr std::size_t kMaxHeadBytes = 8 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024;
// The Server header of every answer.
constexpr char kServerName[] = "tesselnet";

struct ServerLimits {
  // Sockets held in all; a quarter of them only for clients that have shown the token.
  int maxClients = kDefaultMaxClients;
  // A request's head must be complete this long after the connection came (its first request)
  // or after the head's first byte (a later one); else the connection is closed.
  std::chrono::milliseconds head{5000};
  // A connection that was served waits this long for its next request, and a body this long.
  std::chrono::milliseconds idle{30000};
  // A stream client that takes nothing for this long is dropped; a reader paused for less gets
  // the newest values when it goes on.
  std::chrono::milliseconds streamStall{60000};
  // A stream that has had nothing to send for this long gets a keep-alive comment.
  std::chrono::milliseconds keepAlive{StreamPacer::kKeepAliveMs};
  // State, values and a new stream wait this long at most for a snapshot taken after they came;
  // then the newest there is answers them.
  std::chrono::milliseconds snapshotWait{250};
  // The flight's track is kept while no one watches too: a snapshot at least this often.
  std::chrono::milliseconds trackPoll{500};
  // A read or write whose link call has not begun this long after it came is never made: 503.
  std::chrono::milliseconds linkQueue{1000};
  // One link call serves every request that waits; false: one call for each.
  bool coalesce = true;
};

struct ListenResult {
  std::string error;  // why not, empty when listening
  // The port is held by another socket: perhaps a tesselnet that runs already.
  bool addressInUse = false;
  bool ok() const { return error.empty(); }
};

class HttpServer {
 public:
  // `link` is called on a thread of the server's own until the server stops.
  HttpServer(boost::asio::io_context& io, Api& api, LinkMonitor& monitor, Link& link,
             ServerLimits limits);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and starts accepting.
  ListenResult listen(const std::string& address, std::uint16_t port);
  std::uint16_t port() const;
  // Open connections, stream clients included.
  int connections() const;
  int streamClients() const;
  // Stops accepting, waits for a link call under way, and closes every connection.
  void stop();

  // What the connections share; it lives as long as the last of them.
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// True when what listens at the address and port answers a request within `limit` as a
// tesselnet does.
bool tesselnetAnswers(const std::string& address, std::uint16_t port,
                      std::chrono::milliseconds limit);

// Runs `io` until it is stopped. An exception that escapes a handler is written to stderr and
// the loop goes on: one fault must not end the server for every client.
void runServing(boost::asio::io_context& io);

}  // namespace tesselnet
