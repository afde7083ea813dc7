#pragma once
// One client connection to the database server, and the pool that shares a
// few of them between all requests.
#include <mysql.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace database {

// Where and how to connect, resolved from the settings.
struct Endpoint {
  std::string user;
  std::string password;
  bool unixSocket = false;
  std::string host;  // tcp only
  unsigned port = 3306;
  std::string socket;  // unix only
  std::string database;
  bool allowNativePasswords = true;
};

// The text of a failure as the database client reports it:
// "Error %d (%s): %s", or "Error %d: %s" when there is no SQL state.
std::string errorText(unsigned number, const char* sqlState, const char* message);

// Whether a failure means the connection itself can no longer be trusted
// (server gone, connection lost or killed, cannot connect).
bool isConnectionFailure(unsigned number);

// Whether the server refused a statement or commit for a conflict with a
// concurrent transaction (a deadlock, or a cluster's certification failure),
// after which the whole operation may simply run again.
bool isConflict(unsigned number);

class Connection {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects and applies the session settings; on failure returns null and
  // sets `error` to the client's text.
  static std::unique_ptr<Connection> open(const Endpoint& endpoint, std::string& error);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  MYSQL* handle() { return mysql_; }
  Clock::time_point created() const { return created_; }

  // The last failure on this connection, in the client's text.
  std::string lastError();
  // Runs a statement text without parameters, discarding any result rows.
  bool query(std::string_view sql, std::string& error);

  bool broken() const { return broken_; }
  void markBroken() { broken_ = true; }

 private:
  explicit Connection(MYSQL* mysql) : mysql_(mysql), created_(Clock::now()) {}

  MYSQL* mysql_;
  Clock::time_point created_;
  bool broken_ = false;
};

struct PoolLimits {
  int maxOpen = 10;
  std::chrono::nanoseconds maxLifetime = std::chrono::seconds(180);
  std::chrono::nanoseconds maxIdleTime = std::chrono::nanoseconds(10);
  size_t maxIdle = 2;
  std::chrono::milliseconds cleanupEvery = std::chrono::seconds(1);
};

// At most maxOpen connections exist at once; a caller beyond that waits for
// one to come back. Connections older than their lifetime are not reused, and
// a clean-up runs once per period to close those idle for longer than the
// idle time. Broken connections are closed, never put back.
class Pool {
 public:
  Pool(Endpoint endpoint, PoolLimits limits);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  struct Acquired {
    std::unique_ptr<Connection> connection;  // null when connecting failed
    bool reused = false;                     // taken from the idle ones
    std::string error;
  };
  Acquired acquire();
  // Always opens a new connection (counted against the limit).
  Acquired acquireNew();
  void release(std::unique_ptr<Connection> connection);

  // Connections currently open, idle or in use (for tests and benchmarks).
  int openCount();
  size_t idleCount();

 private:
  struct Idle {
    std::unique_ptr<Connection> connection;
    Connection::Clock::time_point since;
  };
  Acquired connectCounted();
  bool expired(const Connection& c, Connection::Clock::time_point now) const;
  void cleaner();

  const Endpoint endpoint_;
  const PoolLimits limits_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::condition_variable cleanerWake_;
  std::deque<Idle> idle_;
  int open_ = 0;
  int waiting_ = 0;
  bool stopping_ = false;
  std::thread cleaner_;
};

}  // namespace database
