#pragma once
// What the integration tests stand on: the test database server that
// scripts/test starts, the real service binary run as a child process, and a
// plain HTTP client.
#include <boost/json.hpp>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support {

// The MariaDB server of the test run (LEAGUE_TEST_DB_PORT, LEAGUE_TEST_DB_SOCKET).
struct DbServer {
  static unsigned port();
  static std::string socket();
  static std::string address() { return "127.0.0.1:" + std::to_string(port()); }
};

using Row = std::vector<std::optional<std::string>>;

// A shell command (one line, run by bash) that a watchdog runs once this test
// process has ended, however it ended - a time-out's SIGKILL, SIGPIPE when
// whoever reads the output stops early, a crash - unless the will was
// revoked first by destroying it. Servers that a suite starts in the
// background (MariaDB, nginx) are no children of its process and would
// outlive it: make the will that stops them before starting them, and let it
// go once they are stopped. A will may call `kill_by_argument ARG`, which
// ends every process that has ARG among its arguments. The watchdog is one
// process per suite, outside the suite's process tree and process group,
// that reads the wills from a socket whose other end only the suite holds.
class LastWill {
 public:
  explicit LastWill(const std::string& command);
  ~LastWill();
  LastWill(const LastWill&) = delete;
  LastWill& operator=(const LastWill&) = delete;

 private:
  unsigned long id_;
};

// A MariaDB server of one test's own, for tests that stop and start it. It
// is stopped with the suite also when the suite does not end in order.
class PrivateDb {
 public:
  PrivateDb();
  ~PrivateDb();
  PrivateDb(const PrivateDb&) = delete;
  PrivateDb& operator=(const PrivateDb&) = delete;
  void start();
  void stop();
  unsigned port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  std::string dir_;
  unsigned port_;
  LastWill will_;
};

// An administrator's connection to the test server.
class Sql {
 public:
  explicit Sql(const std::string& database = "", unsigned port = 0);
  ~Sql();
  Sql(const Sql&) = delete;
  Sql& operator=(const Sql&) = delete;

  void exec(std::string_view sql);
  std::vector<Row> rows(std::string_view sql);
  // The first column of the first row; "NULL" for SQL NULL.
  std::string value(std::string_view sql);
  long long number(std::string_view sql) { return std::stoll(value(sql)); }

 private:
  void* mysql_;
};

// Creates an empty database with a name no other test uses.
std::string freshDatabase(std::string_view prefix);

struct HttpResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
  std::vector<std::string> headerAll(std::string_view name) const;
  boost::json::value json() const;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request over a new connection, read to its end.
HttpResponse request(unsigned short port, std::string_view method, std::string_view target, std::string_view body = {},
                     const Headers& headers = {});
// Raw bytes in, raw bytes out (until the server closes or the timeout passes).
std::string rawExchange(unsigned short port, std::string_view bytes,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

struct RawAnswer {
  std::string bytes;
  bool closed = false;  // the server closed the connection before the timeout
};
// As rawExchange, but once every byte is sent the client closes its sending
// side, as a client with nothing more to say does.
RawAnswer rawSend(unsigned short port, std::string_view bytes,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));

// A new TCP connection to a port of this host: its descriptor, or -1 if
// nothing accepts there.
int connectTo(unsigned short port);

unsigned short freePort();

struct RunResult {
  int status = -1;  // exit status, or -1 if it did not end in time
  std::string out, err;
};

// The service binary as a child process, working in the source tree so that
// it finds sql/.
class Service {
 public:
  struct Options {
    std::string database;           // empty: none given (the default "app")
    std::vector<std::string> args;  // appended after the generated ones
    std::map<std::string, std::string> env;
    std::string workdir;  // default: the source tree
    bool waitUntilServing = true;
    unsigned fileLimit = 0;  // the descriptor limit (soft and hard); 0: inherited
  };
  explicit Service(Options options);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  unsigned short port() const { return port_; }
  HttpResponse get(std::string_view target, const Headers& headers = {}) const {
    return request(port_, "GET", target, {}, headers);
  }
  HttpResponse post(std::string_view target, std::string_view body = {}, const Headers& headers = {}) const {
    return request(port_, "POST", target, body, headers);
  }
  // A url-encoded form POST.
  HttpResponse form(std::string_view target, std::string_view body, const Headers& headers = {}) const;

  std::string out() const;
  std::string err() const;
  bool running();
  // Waits for the process to end; its exit status, or -1 on timeout.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void kill();
  // Sends a signal to the process, which keeps running for wait() to see its end.
  void signal(int sig);

 private:
  int pid_ = -1;
  unsigned short port_ = 0;
  std::string outPath_, errPath_;
  int status_ = -1;
};

// Runs the service binary to its end with the given arguments and environment
// (and nothing else of this process's environment).
RunResult runService(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(20), const std::string& workdir = "");

// Registers and logs in an account; the session token.
std::string login(const Service& service, const std::string& username, const std::string& password = "secret");

// The Cookie header for a token.
inline Headers cookie(const std::string& token) { return {{"Cookie", "token=" + token}}; }

std::string sourceDir();

}  // namespace support
