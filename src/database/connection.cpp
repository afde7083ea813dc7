#include "database/connection.hpp"

#include <errmsg.h>
#include <mysqld_error.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace database {
namespace {

// Every connection speaks utf8mb4 with the same collation on MariaDB and
// MySQL 8, keeps time values in UTC, and refuses the values (zero dates,
// truncated data) that the two servers would otherwise treat differently.
constexpr const char* kSessionSettings =
    "SET NAMES utf8mb4 COLLATE utf8mb4_general_ci, time_zone = '+00:00', "
    "sql_mode = 'ONLY_FULL_GROUP_BY,STRICT_TRANS_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,"
    "ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION'";

// Every authentication method the client knows except the native password one.
constexpr const char* kWithoutNativePasswords =
    "client_ed25519,caching_sha2_password,sha256_password,auth_gssapi_client";

// The client library must be set up once before threads use it.
struct LibraryInit {
  LibraryInit() { mysql_library_init(0, nullptr, nullptr); }
};

// Every wait while connecting (the TCP connect, the server's greeting,
// authentication, the session settings) ends after this time, so that an
// address that accepts but never answers ends start-up, or fails one
// request, instead of hanging it. The client library applies it to the
// connect alone: statements keep no deadline.
constexpr int kConnectTimeoutSeconds = 5;

// A database host that vanishes without a word (power cut, network split)
// sends nothing more, and without keepalive a connection waiting for its
// answer would wait for ever, while data sent to it would be retransmitted
// for about 15 minutes. So a quiet connection is probed after 10 s, then
// every 5 s, and given up when 30 s have passed without a word from the
// server; data that stays unacknowledged for 30 s fails it too. (With a user
// time-out set, Linux ends the probing by that time-out rather than by the
// probe count; the count is chosen to agree: 10 + 4 x 5 = 30.) Half a minute
// is far longer than any pause of a healthy server's network, and short
// enough that requests fail instead of hanging. A statement that runs long
// is not affected: the server's kernel answers the probes meanwhile.
constexpr int kKeepIdleSeconds = 10;
constexpr int kKeepIntervalSeconds = 5;
constexpr int kKeepCount = 4;
constexpr unsigned kUserTimeoutMs = 30000;

// Returns the failed call's errno text, or an empty text.
std::string keepAlive(int socket) {
  const int on = 1, idle = kKeepIdleSeconds, interval = kKeepIntervalSeconds, count = kKeepCount;
  const unsigned userTimeout = kUserTimeoutMs;
  if (::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
      ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0 ||
      ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0 ||
      ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) != 0 ||
      ::setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout) != 0)
    return std::strerror(errno);
  return {};
}

}  // namespace

std::string errorText(unsigned number, const char* sqlState, const char* message) {
  std::string text = "Error " + std::to_string(number);
  if (sqlState && *sqlState) {
    text += " (";
    text += sqlState;
    text += ')';
  }
  text += ": ";
  text += message ? message : "";
  return text;
}

bool isConnectionFailure(unsigned number) {
  // Client-side failures (2000-2999) all concern the connection itself.
  return (number >= CR_MIN_ERROR && number <= 2999) || number == ER_CONNECTION_KILLED || number == ER_SERVER_SHUTDOWN ||
         number == 4031 /* disconnected for inactivity */;
}

bool isConflict(unsigned number) { return number == ER_LOCK_DEADLOCK; }

std::unique_ptr<Connection> Connection::open(const Endpoint& e, std::string& error) {
  static LibraryInit init;
  mysql_thread_init();
  MYSQL* mysql = mysql_init(nullptr);
  if (!mysql) {
    error = "out of memory";
    return nullptr;
  }
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const unsigned timeout = kConnectTimeoutSeconds;
  mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_options(mysql, MYSQL_INIT_COMMAND, kSessionSettings);
  if (!e.allowNativePasswords) mysql_options(mysql, MARIADB_OPT_RESTRICTED_AUTH, kWithoutNativePasswords);
  if (e.unixSocket) {
    unsigned protocol = MYSQL_PROTOCOL_SOCKET;
    mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  } else {
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  }
  const bool withUser = !e.user.empty();
  if (!mysql_real_connect(mysql, e.unixSocket ? nullptr : e.host.c_str(), e.user.c_str(),
                          withUser ? e.password.c_str() : nullptr, e.database.empty() ? nullptr : e.database.c_str(),
                          e.unixSocket ? 0 : e.port, e.unixSocket ? e.socket.c_str() : nullptr, 0)) {
    error = errorText(mysql_errno(mysql), mysql_sqlstate(mysql), mysql_error(mysql));
    mysql_close(mysql);
    return nullptr;
  }
  if (!e.unixSocket) {
    const std::string failure = keepAlive(mysql_get_socket(mysql));
    if (!failure.empty()) {
      error = "setting up keepalive on the database connection: " + failure;
      mysql_close(mysql);
      return nullptr;
    }
  }
  return std::unique_ptr<Connection>(new Connection(mysql));
}

Connection::~Connection() { mysql_close(mysql_); }

std::string Connection::lastError() {
  return errorText(mysql_errno(mysql_), mysql_sqlstate(mysql_), mysql_error(mysql_));
}

bool Connection::query(std::string_view sql, std::string& error) {
  if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) {
    if (isConnectionFailure(mysql_errno(mysql_))) broken_ = true;
    error = lastError();
    return false;
  }
  // A statement that returns rows must have them read before the next one.
  if (MYSQL_RES* result = mysql_store_result(mysql_)) mysql_free_result(result);
  if (mysql_errno(mysql_) != 0) {
    if (isConnectionFailure(mysql_errno(mysql_))) broken_ = true;
    error = lastError();
    return false;
  }
  return true;
}

Pool::Pool(Endpoint endpoint, PoolLimits limits)
    : endpoint_(std::move(endpoint)), limits_(limits), cleaner_([this] { cleaner(); }) {}

Pool::~Pool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cleanerWake_.notify_all();
  cleaner_.join();
  idle_.clear();
}

bool Pool::expired(const Connection& c, Connection::Clock::time_point now) const {
  return limits_.maxLifetime.count() > 0 && now - c.created() >= limits_.maxLifetime;
}

Pool::Acquired Pool::connectCounted() {
  // The slot is already counted in open_; give it back if connecting fails.
  Acquired a;
  a.connection = Connection::open(endpoint_, a.error);
  if (!a.connection) {
    std::lock_guard lock(mutex_);
    --open_;
    available_.notify_one();
  } else {
    cleanerWake_.notify_one();
  }
  return a;
}

Pool::Acquired Pool::acquire() {
  std::vector<std::unique_ptr<Connection>> stale;  // closed outside the lock
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto now = Connection::Clock::now();
    while (!idle_.empty()) {
      auto c = std::move(idle_.back().connection);
      idle_.pop_back();
      if (expired(*c, now)) {
        --open_;
        stale.push_back(std::move(c));
        continue;
      }
      lock.unlock();
      stale.clear();
      return {std::move(c), true, {}};
    }
    if (open_ < limits_.maxOpen) {
      ++open_;
      lock.unlock();
      stale.clear();
      return connectCounted();
    }
    ++waiting_;
    available_.wait(lock);
    --waiting_;
  }
}

Pool::Acquired Pool::acquireNew() {
  std::unique_lock lock(mutex_);
  available_.wait(lock, [this] { return open_ < limits_.maxOpen || !idle_.empty(); });
  if (open_ >= limits_.maxOpen) {
    // Make room by closing an idle connection.
    auto c = std::move(idle_.front().connection);
    idle_.pop_front();
    --open_;
    lock.unlock();
    c.reset();
    lock.lock();
  }
  ++open_;
  lock.unlock();
  return connectCounted();
}

void Pool::release(std::unique_ptr<Connection> c) {
  if (!c) return;
  std::unique_lock lock(mutex_);
  const auto now = Connection::Clock::now();
  const bool keep = !c->broken() && !expired(*c, now) && (waiting_ > 0 || idle_.size() < limits_.maxIdle);
  if (keep) {
    idle_.push_back({std::move(c), now});
    available_.notify_one();
    return;
  }
  --open_;
  available_.notify_one();
  lock.unlock();
  c.reset();
}

int Pool::openCount() {
  std::lock_guard lock(mutex_);
  return open_;
}

size_t Pool::idleCount() {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

void Pool::cleaner() {
  mysql_thread_init();
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // Sleep until connections exist, then sweep once per period.
    if (open_ == 0) {
      cleanerWake_.wait(lock, [this] { return stopping_ || open_ > 0; });
      continue;
    }
    if (cleanerWake_.wait_for(lock, limits_.cleanupEvery, [this] { return stopping_; })) break;
    const auto now = Connection::Clock::now();
    std::vector<std::unique_ptr<Connection>> closing;
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (now - it->since > limits_.maxIdleTime || expired(*it->connection, now)) {
        closing.push_back(std::move(it->connection));
        it = idle_.erase(it);
        --open_;
      } else {
        ++it;
      }
    }
    if (closing.empty()) continue;
    available_.notify_all();
    lock.unlock();
    closing.clear();
    lock.lock();
  }
  mysql_thread_end();
}

}  // namespace database
