#pragma once
// The HTTP server: asynchronous connections on a few I/O threads, handlers
// on thread pools, one deadline for reading each request and one for
// writing each response, a bound on everything a client can make it hold,
// and an orderly stop.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "endpoints/http/router.hpp"
#include "logging/logging.hpp"

namespace endpoints {

struct ServerOptions {
  std::chrono::milliseconds readTimeout = std::chrono::seconds(10);   // whole request, keep-alive idle, worker wait
  std::chrono::milliseconds writeTimeout = std::chrono::seconds(10);  // whole response
  size_t headerLimit = 1 << 20;
  uint64_t bodyLimit = uint64_t{64} << 20;
  unsigned ioThreads = 0;       // 0: one per core
  unsigned workerThreads = 0;   // 0: two per core, from 4 to the database pool's 10
  unsigned hashingThreads = 0;  // 0: one per core
  size_t maxConnections = 0;    // 0: derived from the file-descriptor limit
  // A login or registration that would wait longer than this behind the
  // hashing already queued is refused at once.
  std::chrono::milliseconds hashingWaitLimit = std::chrono::seconds(3);
  // How long a stop waits for the requests in flight.
  std::chrono::milliseconds stopGrace = std::chrono::seconds(10);
  bool stopOnSignals = false;  // SIGTERM and SIGINT stop the server in order
};

class Server {
 public:
  Server(const Router& router, ServerOptions options = {});
  ~Server();
  // Binds and listens on host:port (an empty host is every interface);
  // the failure's text when it cannot.
  logging::Error listen(const std::string& addr);
  unsigned short port() const;
  // Serves until the listener fails (that failure's text) or the server is
  // stopped (no text).
  logging::Error run();
  // Stops accepting, closes idle connections, lets the requests in flight
  // finish within the grace period, and then makes run() return. Safe from
  // any thread.
  void stop();
  // Connections still busy when the grace period ran out; their handlers
  // may still be running, so the process should end without waiting.
  size_t unfinished() const;
  // Open client connections (for tests).
  size_t connections() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace endpoints
