#include "support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mysql.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace support {
namespace {

namespace http = boost::beast::http;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v)
    throw std::runtime_error(std::string(name) +
                             " is not set: run the tests through scripts/test, which starts their database");
  return v;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string tempPath(const std::string& what) {
  static std::atomic<int> counter{0};
  // The process identifier names the suite; the random part keeps a later
  // process that is given the same identifier out of this one's sweep.
  static const std::string prefix = [] {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", std::random_device{}());
    return "/tmp/league-test-" + std::to_string(::getpid()) + "-" + part + "-";
  }();
  // What a suite that did not end in order leaves under its prefix goes after it.
  [[maybe_unused]] static const LastWill* const sweep = new LastWill("rm -rf " + prefix + "*");
  return prefix + std::to_string(counter++) + "-" + what;
}

pid_t spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& environment,
            const std::string& workdir, const std::string& outPath, const std::string& errPath,
            unsigned fileLimit = 0) {
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : environment) envStrings.push_back(k + "=" + v);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // The service ends with the test that started it, however that ends.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(out, 1);
  ::dup2(err, 2);
  if (::chdir(workdir.c_str()) != 0) ::_exit(127);
  if (fileLimit != 0) {
    const rlimit files{fileLimit, fileLimit};
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(127);
  }
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

int waitFor(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// With LEAGUE_EXCHANGES set, every answer the tests receive is appended to
// that file, one JSON line each, so the API description can be checked
// against what the service really answered.
void recordExchange(std::string_view method, std::string_view target, const HttpResponse& r) {
  static const char* path = std::getenv("LEAGUE_EXCHANGES");
  if (!path || !*path) return;
  boost::json::object line;
  line["method"] = method;
  line["target"] = target;
  line["status"] = r.status;
  line["contentType"] = r.header("Content-Type").value_or("");
  if (r.body.size() > (1 << 20))
    line["truncated"] = true;
  else
    line["body"] = r.body;
  const std::string text = boost::json::serialize(line) + "\n";
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  if (::write(fd, text.data(), text.size()) < 0) {
    // A lost line only means one answer fewer is checked.
  }
  ::close(fd);
}

// A signal meant for someone else (a child the suite started, say) must not
// end an exchange: every blocking call is simply made again.
template <typename Call>
auto again(Call call) {
  for (;;) {
    const auto n = call();
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The text as one word for bash.
std::string shellWord(const std::string& text) {
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// The watchdog: it collects wills ("+ID COMMAND" makes one, "-ID" revokes
// it) until the suite's end of the socket closes, which happens only when
// the suite's process is gone, and then runs the wills left, newest first.
// Wills may use kill_by_argument.
const char* const kWatchdog = R"(
# Ends every process that has $1 as one of its arguments, again until none
# is left, since a process being ended may have been starting another.
# SIGKILL: it is for servers whose files go with them.
kill_by_argument() {
  local round proc arg found args
  for round in {1..25}; do
    found=
    for proc in /proc/[0-9]*; do
      [ "${proc#/proc/}" = "$BASHPID" ] && continue
      mapfile -d '' -t args <"$proc/cmdline" || continue
      for arg in "${args[@]}"; do
        [ "$arg" = "$1" ] && { kill -KILL "${proc#/proc/}" && found=1; break; }
      done
    done
    [ -n "$found" ] || return 0
    sleep 0.2
  done
}
wills=()
while IFS= read -r line; do
  case "$line" in
    +*) id="${line%% *}"; wills[${id#+}]="${line#* }" ;;
    -*) unset "wills[${line#-}]" ;;
  esac
done
ids=("${!wills[@]}")
for ((i = ${#ids[@]} - 1; i >= 0; i--)); do (eval "${wills[${ids[i]}]}") </dev/null; done
)";

std::mutex willsMutex;

// The suite's end of the watchdog's socket, the watchdog started on first
// use. Called with willsMutex held.
int watchdog() {
  static int end = -1;
  if (end >= 0) return end;
  int ends[2];
  // Close-on-exec, so that no process the suite starts holds the suite's
  // end open after the suite is gone.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    throw std::runtime_error("no socket for the watchdog");
  const std::string owner = std::to_string(::getpid());
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("could not start the watchdog");
  if (child == 0) {
    // Other threads may hold locks: nothing but plain system calls until exec.
    // Orphaned at once and in a session of its own, the watchdog is outside
    // what ends with the suite: its process tree and its process group.
    if (::fork() != 0) ::_exit(0);
    ::setsid();
    ::dup2(ends[1], 0);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // Nor does it hold anything of the suite's: a reader of the suite's
    // output would otherwise wait for the watchdog too.
    ::close_range(3, ~0U, 0);
    ::execl("/bin/bash", "bash", "-c", kWatchdog, "league-test-watchdog", owner.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(ends[1]);
  int status = 0;
  again([&] { return ::waitpid(child, &status, 0); });
  end = ends[0];
  return end;
}

// Runs a bash script to its end (its standard output dropped); its exit
// status. The shell ends with the thread that runs it, so that it starts
// nothing more once a suite killed meanwhile has its wills carried out.
int runBash(const std::string& script) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execl("/bin/bash", "bash", "-c", script.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  if (again([&] { return ::waitpid(pid, &status, 0); }) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Called with willsMutex held.
void tellWatchdog(const std::string& line) {
  const int fd = watchdog();
  for (size_t sent = 0; sent < line.size();) {
    const ssize_t n = again([&] { return ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL); });
    if (n <= 0) throw std::runtime_error("the watchdog is gone");
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

std::string sourceDir() { return LEAGUE_SOURCE_DIR; }

LastWill::LastWill(const std::string& command) {
  if (command.find('\n') != std::string::npos) throw std::invalid_argument("a will is one line");
  const std::lock_guard lock(willsMutex);
  static unsigned long next = 0;
  id_ = next++;
  tellWatchdog("+" + std::to_string(id_) + " " + command + "\n");
}

LastWill::~LastWill() {
  const std::lock_guard lock(willsMutex);
  try {
    tellWatchdog("-" + std::to_string(id_) + "\n");
  } catch (const std::exception&) {
    // A watchdog that is gone has no will left to run.
  }
}

int connectTo(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // An interrupted connect goes on by itself; wait until it is done.
    bool connected = false;
    if (errno == EINTR) {
      pollfd p{fd, POLLOUT, 0};
      int error = 0;
      socklen_t length = sizeof error;
      connected = again([&] { return ::poll(&p, 1, 10000); }) == 1 &&
                  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    if (!connected) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

unsigned DbServer::port() { return static_cast<unsigned>(std::stoul(env("LEAGUE_TEST_DB_PORT"))); }
std::string DbServer::socket() { return env("LEAGUE_TEST_DB_SOCKET"); }

// The data directory's name is this process's alone, so every process that
// names it in its arguments (the server, its installer) belongs to this suite.
PrivateDb::PrivateDb()
    : dir_(tempPath("db")),
      port_(freePort()),
      will_("kill_by_argument " + shellWord("--datadir=" + dir_) + "; rm -rf " + shellWord(dir_) + " " +
            shellWord(dir_ + ".files") + " " + shellWord(dir_ + ".install.log")) {
  start();
}

PrivateDb::~PrivateDb() {
  stop();
  // start_db keeps its install log and the server's file directory beside the data.
  for (const char* suffix : {"", ".files", ".install.log"}) std::filesystem::remove_all(dir_ + suffix);
}

void PrivateDb::start() {
  if (runBash("source " + shellWord(sourceDir() + "/scripts/lib.sh") + " && start_db " + shellWord(dir_) + " " +
              std::to_string(port_)) != 0)
    throw std::runtime_error("could not start a private MariaDB");
}

void PrivateDb::stop() {
  if (runBash("source " + shellWord(sourceDir() + "/scripts/lib.sh") + " && stop_db " + shellWord(dir_)) != 0)
    throw std::runtime_error("could not stop the private MariaDB");
}

Sql::Sql(const std::string& database, unsigned port) {
  MYSQL* m = mysql_init(nullptr);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(m, "127.0.0.1", "root", "", database.empty() ? nullptr : database.c_str(),
                          port ? port : DbServer::port(), nullptr, 0)) {
    std::string error = mysql_error(m);
    mysql_close(m);
    throw std::runtime_error("test database: " + error);
  }
  mysql_ = m;
}

Sql::~Sql() { mysql_close(static_cast<MYSQL*>(mysql_)); }

void Sql::exec(std::string_view sql) { rows(sql); }

std::vector<Row> Sql::rows(std::string_view sql) {
  MYSQL* m = static_cast<MYSQL*>(mysql_);
  if (mysql_real_query(m, sql.data(), sql.size()) != 0)
    throw std::runtime_error("test query failed: " + std::string(mysql_error(m)) + " in: " + std::string(sql));
  std::vector<Row> out;
  MYSQL_RES* res = mysql_store_result(m);
  if (!res) return out;
  const unsigned n = mysql_num_fields(res);
  while (MYSQL_ROW r = mysql_fetch_row(res)) {
    const unsigned long* lengths = mysql_fetch_lengths(res);
    Row row;
    for (unsigned i = 0; i < n; ++i)
      row.push_back(r[i] ? std::optional<std::string>(std::string(r[i], lengths[i])) : std::nullopt);
    out.push_back(std::move(row));
  }
  mysql_free_result(res);
  return out;
}

std::string Sql::value(std::string_view sql) {
  auto r = rows(sql);
  if (r.empty() || r[0].empty()) throw std::runtime_error("no value from: " + std::string(sql));
  return r[0][0].value_or("NULL");
}

std::string freshDatabase(std::string_view prefix) {
  static std::atomic<int> counter{0};
  const std::string name = std::string(prefix) + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  Sql sql;
  sql.exec("drop database if exists `" + name + "`");
  sql.exec("create database `" + name + "`");
  return name;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (boost::beast::iequals(k, name)) return v;
  return std::nullopt;
}

std::vector<std::string> HttpResponse::headerAll(std::string_view name) const {
  std::vector<std::string> all;
  for (const auto& [k, v] : headers)
    if (boost::beast::iequals(k, name)) all.push_back(v);
  return all;
}

boost::json::value HttpResponse::json() const { return boost::json::parse(body); }

HttpResponse request(unsigned short port, std::string_view method, std::string_view target, std::string_view body,
                     const Headers& headers) {
  std::string text;
  text += method;
  text += ' ';
  text += target;
  text += " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
  for (const auto& [k, v] : headers) text += k + ": " + v + "\r\n";
  if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n";
  text += body;

  const int fd = connectTo(port);
  if (fd < 0) throw std::runtime_error("cannot connect to the service");
  // A service that never answers fails the test instead of hanging it.
  timeval limit{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  for (size_t sent = 0; sent < text.size();) {
    const ssize_t n = again([&] { return ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL); });
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  http::response_parser<http::string_body> parser;
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  parser.skip(method == "HEAD");
  boost::beast::error_code ec;
  char buf[65536];
  std::string pending;
  while (!parser.is_done()) {
    const ssize_t n = again([&] { return ::recv(fd, buf, sizeof buf, 0); });
    if (n <= 0) {
      // A connection closed before the first byte is no answer at all.
      if (parser.got_some())
        parser.put_eof(ec);
      else
        ec = n == 0 ? boost::asio::error::eof : boost::system::error_code(errno, boost::system::system_category());
      break;
    }
    pending.append(buf, static_cast<size_t>(n));
    for (;;) {
      const size_t used = parser.put(boost::asio::buffer(pending), ec);
      pending.erase(0, used);
      if (ec == http::error::need_more) {
        ec = {};
        break;
      }
      if (ec || parser.is_done() || used == 0) break;
    }
    if (ec) break;
  }
  ::close(fd);
  if (!parser.is_header_done()) throw std::runtime_error("no HTTP answer: " + ec.message());
  HttpResponse r;
  const auto& msg = parser.get();
  r.status = static_cast<int>(msg.result_int());
  for (const auto& h : msg) r.headers.emplace_back(std::string(h.name_string()), std::string(h.value()));
  r.body = msg.body();
  recordExchange(method, target, r);
  return r;
}

namespace {

RawAnswer converse(unsigned short port, std::string_view bytes, std::chrono::milliseconds timeout, bool halfClose) {
  const int fd = connectTo(port);
  if (fd < 0) throw std::runtime_error("cannot connect to the service");
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Send and receive side by side: the server may answer (and stop reading)
  // before everything has been sent.
  RawAnswer answer;
  size_t sent = 0;
  bool sending = !bytes.empty();
  if (!sending && halfClose) ::shutdown(fd, SHUT_WR);
  const auto end = std::chrono::steady_clock::now() + timeout;
  char buf[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (sending && (p.revents & POLLOUT)) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) sending = false;
      if (sent == bytes.size()) {
        sending = false;
        if (halfClose) ::shutdown(fd, SHUT_WR);
      }
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n > 0) {
        answer.bytes.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        answer.closed = true;
        break;
      }
    }
  }
  ::close(fd);
  return answer;
}

}  // namespace

std::string rawExchange(unsigned short port, std::string_view bytes, std::chrono::milliseconds timeout) {
  return converse(port, bytes, timeout, false).bytes;
}

RawAnswer rawSend(unsigned short port, std::string_view bytes, std::chrono::milliseconds timeout) {
  return converse(port, bytes, timeout, true);
}

unsigned short freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

Service::Service(Options o) {
  port_ = freePort();
  outPath_ = tempPath("out");
  errPath_ = tempPath("err");
  std::vector<std::string> args = {LEAGUE_BINARY, "-mysql_addr=" + DbServer::address(),
                                   "-api_addr=127.0.0.1:" + std::to_string(port_)};
  if (!o.database.empty()) args.push_back("-mysql_dbname=" + o.database);
  args.insert(args.end(), o.args.begin(), o.args.end());
  pid_ = spawn(args, o.env, o.workdir.empty() ? sourceDir() : o.workdir, outPath_, errPath_, o.fileLimit);
  if (!o.waitUntilServing) return;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const int fd = connectTo(port_);
    if (fd >= 0) {
      ::close(fd);
      return;
    }
    if (!running())
      throw std::runtime_error("the service ended at start-up (" + std::to_string(status_) + "): " + err());
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error("the service did not start serving: " + err());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Service::~Service() {
  kill();
  ::unlink(outPath_.c_str());
  ::unlink(errPath_.c_str());
}

HttpResponse Service::form(std::string_view target, std::string_view body, const Headers& headers) const {
  Headers all = headers;
  all.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  return request(port_, "POST", target, body, all);
}

std::string Service::out() const { return readFile(outPath_); }
std::string Service::err() const { return readFile(errPath_); }

bool Service::running() {
  if (pid_ < 0) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  pid_ = -1;
  return false;
}

int Service::wait(std::chrono::milliseconds timeout) {
  if (pid_ < 0) return status_;
  const int s = waitFor(pid_, timeout);
  if (s >= 0) {
    status_ = s;
    pid_ = -1;
  }
  return s;
}

void Service::signal(int sig) {
  if (pid_ >= 0) ::kill(pid_, sig);
}

void Service::kill() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  waitFor(pid_, std::chrono::seconds(10));
  pid_ = -1;
}

RunResult runService(const std::vector<std::string>& args, const std::map<std::string, std::string>& environment,
                     std::chrono::milliseconds timeout, const std::string& workdir) {
  const std::string out = tempPath("out"), err = tempPath("err");
  std::vector<std::string> all = {LEAGUE_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  const pid_t pid = spawn(all, environment, workdir.empty() ? sourceDir() : workdir, out, err);
  RunResult r;
  r.status = waitFor(pid, timeout);
  if (r.status < 0) {
    ::kill(pid, SIGKILL);
    waitFor(pid, std::chrono::seconds(5));
  }
  r.out = readFile(out);
  r.err = readFile(err);
  ::unlink(out.c_str());
  ::unlink(err.c_str());
  return r;
}

std::string login(const Service& service, const std::string& username, const std::string& password) {
  service.form("/api/auth/register", "name=Test&username=" + username + "&password=" + password);
  const HttpResponse r = service.form("/api/auth/login", "username=" + username + "&password=" + password);
  if (r.status != 200) throw std::runtime_error("login failed: " + r.body);
  return std::string(r.json().at("token").as_string());
}

}  // namespace support
