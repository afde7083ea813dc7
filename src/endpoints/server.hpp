#pragma once
// The HTTP server: asynchronous connections on a few I/O threads, handlers
// on thread pools, one deadline for reading each request and one for
// writing each response.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "endpoints/router.hpp"
#include "logging/logging.hpp"

namespace endpoints {

struct ServerOptions {
  std::chrono::milliseconds readTimeout = std::chrono::seconds(10);   // whole request, and keep-alive idle
  std::chrono::milliseconds writeTimeout = std::chrono::seconds(10);  // whole response
  size_t headerLimit = 1 << 20;
  uint64_t bodyLimit = uint64_t{64} << 20;
  unsigned ioThreads = 0;       // 0: one per core
  unsigned workerThreads = 0;   // 0: two per core, from 4 to the database pool's 10
  unsigned hashingThreads = 0;  // 0: one per core
};

class Server {
 public:
  Server(const Router& router, ServerOptions options = {});
  ~Server();
  // Binds and listens on host:port (an empty host is every interface);
  // the failure's text when it cannot.
  logging::Error listen(const std::string& addr);
  unsigned short port() const;
  // Serves until the listener fails; returns that failure's text.
  std::string run();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Registers every route and serves on the address; aborts when the address
// cannot be listened on or serving fails.
void Listen(const std::string& addr);

}  // namespace endpoints
