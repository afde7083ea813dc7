// The database-side limit of a route: its statement cycle run straight
// against MariaDB, as fast as THREADS clients can, each on a connection of
// its own. Every cycle is the one the service runs for one request: prepare,
// bind, execute, fetch every row (each column read as text into a 64-byte
// buffer that grows when a value is longer), close. What the service does on
// top of this (HTTP, routing, JSON, the pool, its threads) is what the ratio
// in the benchmark's table shows.
//
//   league_dbref --cycle location|player|match|add --port P [--host H] [--user U]
//                [--password W] [--db NAME] [--sql DIR] [--threads N]
//                [--warmup S] [--seconds S] [--locations N] [--teams N]
//                [--tokens FILE] [--nonce TEXT] [--server-pid PID]
//
// Prints one line: "ops=N seconds=S ops_per_sec=X errors=E rows_per_op=R
// client_us_per_op=C server_us_per_op=D": the CPU time this client and (given
// its process id) the database server spent per cycle while measuring.
#include <mysql.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {

// The service's session settings (src/database/connection.cpp): the same
// collation, time zone and sql_mode, so the server does the same work.
constexpr const char* kSessionSettings =
    "SET NAMES utf8mb4 COLLATE utf8mb4_general_ci, time_zone = '+00:00', "
    "sql_mode = 'ONLY_FULL_GROUP_BY,STRICT_TRANS_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,"
    "ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION'";

// The statements' texts, as the stores compose them.
constexpr const char* kLocationById =
    "select `id`, `country`, `city`, `street`, `number` from `location` where `id` = ?";
// Appended to the text of get_players.sql as read from disk, so that script must end where a where
// clause can follow; the leading blank keeps the two apart.
constexpr const char* kPlayersOfTeam = " where `player`.`team` = ?";
// The value bound here is the SHA-256 hex digest of a session token, not the token itself, so the
// column must hold lowercase hex digests.
constexpr const char* kTokenCheck = "select `username` from `user` where `token` = ?";
// A count always yields exactly one row; the add cycle inserts only when that row's text is "0".
constexpr const char* kLocationDuplicates =
    "select count(*) from `location` where `country` = ? and `city` = ? and `street` = ? and `number` = ?";
// Returns no columns, so run takes its no-result branch and reads the generated id.
constexpr const char* kLocationInsert =
    "insert into `location` (`country`, `city`, `street`, `number`) values (?, ?, ?, ?)";

// The values used when a flag is not given; main overwrites them from the command line.
struct Options {
  std::string host = "127.0.0.1";
  unsigned port = 3306;
  std::string user = "root";
  std::string password;
  std::string db = "app";
  std::string sqlDir = "sql";
  std::string cycle;
  // Each thread opens a connection of its own in worker.
  int threads = 16;
  // Seconds of load before the measured window starts; work done in them is subtracted out.
  double warmup = 2;
  double seconds = 5;
  // Location ids are drawn from 1 to this value, and a location cycle is an error unless exactly
  // one row comes back, so it must not exceed the ids present.
  int64_t locations = 1000;
  int64_t teams = 100;
  std::string tokensFile;
  // Part of each inserted country. City and number restart with every run, so only a different
  // nonce keeps a new run's rows from matching an earlier run's in the duplicate count.
  std::string nonce = "0";
  // Zero leaves the server unread: processCpu returns 0 at both ends, so server_us_per_op prints
  // 0.
  long serverPid = 0;
};

using Arg = std::variant<int64_t, std::string>;

// Shared by every worker: only the first failure in the whole run is printed, later ones are only
// counted as errors.
std::mutex reportMutex;
bool reported = false;

void reportOnce(const std::string& what) {
  std::lock_guard lock(reportMutex);
  if (reported) return;
  reported = true;
  std::fprintf(stderr, "dbref: first failure: %s\n", what.c_str());
}

// Exits with status 2 when the file cannot be opened; read in binary so the bytes are kept as they
// are.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "dbref: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// CPU seconds (user and system) of this process.
double ownCpu() {
  rusage u{};
  // RUSAGE_SELF covers every thread of the process, so the workers' time is included, as is the
  // main thread's while it sleeps.
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of another process, from /proc (0 when it cannot be read).
double processCpu(long pid) {
  // Zero or negative means no server process was given.
  if (pid <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  // A missing process leaves the text empty, and the rfind below then fails and returns 0.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');  // the command name may hold blanks
  if (close == std::string::npos) return 0;
  // Skipping ") " puts the stream at the state, field 3, so the loop below counts from 3.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::stod(field);
  // Converts clock ticks to seconds: 250 ticks at 100 ticks per second give 2.5 seconds, so the
  // result only moves in whole ticks.
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Lowercase hex, high nibble first: each byte gives two characters, 64 for a SHA-256 digest.
std::string sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// Any failure to connect ends the whole process with status 1, even when it happens in a worker
// thread. The init command applies the session settings on every connection, and forcing TCP keeps
// a host of localhost off the local socket.
MYSQL* connect(const Options& o) {
  MYSQL* m = mysql_init(nullptr);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_options(m, MYSQL_INIT_COMMAND, kSessionSettings);
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
  if (!mysql_real_connect(m, o.host.c_str(), o.user.c_str(), o.password.empty() ? nullptr : o.password.c_str(),
                          o.db.c_str(), o.port, nullptr, 0)) {
    std::fprintf(stderr, "dbref: connect: %s\n", mysql_error(m));
    std::exit(1);
  }
  return m;
}

// ok stays false unless the whole cycle succeeded; rows counts the rows fetched.
struct Outcome {
  bool ok = false;
  long rows = 0;
  std::string first;  // the first column of the first row
  uint64_t insertId = 0;
};

// One statement cycle, as src/database/statement.cpp runs it.
Outcome run(MYSQL* m, const std::string& sql, const std::vector<Arg>& args) {
  // Prepares on a fresh statement handle each time, so nothing is cached between calls; every path
  // out closes the handle.
  Outcome out;
  MYSQL_STMT* st = mysql_stmt_init(m);
  if (!st) {
    reportOnce(mysql_error(m));
    return out;
  }
  // Reports, closes the handle and returns with ok false; rows may already hold the rows fetched
  // before the failure.
  const auto fail = [&] {
    reportOnce(mysql_stmt_error(st));
    mysql_stmt_close(st);
    return out;
  };
  if (mysql_stmt_prepare(st, sql.data(), sql.size()) != 0) return fail();
  // Both vectors are sized once and never grow, since the binds point into lengths and into the
  // caller's args, which stay alive until the call returns.
  std::vector<MYSQL_BIND> binds(args.size());
  std::vector<unsigned long> lengths(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    MYSQL_BIND& b = binds[i];
    std::memset(&b, 0, sizeof b);
    if (const auto* n = std::get_if<int64_t>(&args[i])) {
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = const_cast<int64_t*>(n);
    } else {
      const auto& s = std::get<std::string>(args[i]);
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = const_cast<char*>(s.data());
      b.buffer_length = s.size();
      lengths[i] = s.size();
      b.length = &lengths[i];
    }
  }
  // No parameters, as in the match cycle, means no bind call at all.
  if ((!binds.empty() && mysql_stmt_bind_param(st, binds.data()) != 0) || mysql_stmt_execute(st) != 0) return fail();
  const unsigned n = mysql_stmt_field_count(st);
  // A field count of zero means the statement produced no result set, as with the insert.
  if (n == 0) {
    out.insertId = mysql_stmt_insert_id(st);
  } else {
    struct Column {
      std::string buffer;
      unsigned long length = 0;
      my_bool isNull = 0;
      my_bool error = 0;
    };
    std::vector<Column> columns(n);
    std::vector<MYSQL_BIND> results(n);
    for (unsigned i = 0; i < n; ++i) {
      // Every column starts with a 64-byte buffer and is read as text whatever its type.
      columns[i].buffer.resize(64);
      MYSQL_BIND& b = results[i];
      std::memset(&b, 0, sizeof b);
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = columns[i].buffer.data();
      b.buffer_length = columns[i].buffer.size();
      b.length = &columns[i].length;
      b.is_null = &columns[i].isNull;
      b.error = &columns[i].error;
    }
    if (mysql_stmt_bind_result(st, results.data()) != 0) return fail();
    for (;;) {
      const int rc = mysql_stmt_fetch(st);
      if (rc == MYSQL_NO_DATA) break;
      // A return of 1 is a fetch error; any other value is a row, whole or truncated.
      if (rc == 1) return fail();
      // A value that did not fit sets its column's error flag, and length then holds its full
      // size: a 100-byte value grows its buffer from 64 to 100 bytes and is fetched again from
      // offset 0.
      if (rc == MYSQL_DATA_TRUNCATED) {
        bool rebind = false;
        for (unsigned i = 0; i < n; ++i) {
          Column& c = columns[i];
          // Columns that fitted, or are null, keep their buffers.
          if (!c.error || c.isNull) continue;
          c.buffer.resize(c.length);
          results[i].buffer = c.buffer.data();
          results[i].buffer_length = c.buffer.size();
          if (mysql_stmt_fetch_column(st, &results[i], i, 0) != 0) return fail();
          rebind = true;
        }
        // Growing a string can move its data, so the new pointers are bound before the next fetch
        // writes into them; buffers only ever grow.
        if (rebind && mysql_stmt_bind_result(st, results.data()) != 0) return fail();
      }
      // Only the first row's first column is kept, copying no more bytes than the buffer holds,
      // since length reports the value's full size.
      if (out.rows == 0 && !columns[0].isNull)
        out.first.assign(columns[0].buffer.data(), std::min<size_t>(columns[0].length, columns[0].buffer.size()));
      ++out.rows;
    }
  }
  mysql_stmt_close(st);
  out.ok = true;
  return out;
}

// Filled in by main before any worker starts; after that, stop is the only member written.
struct Shared {
  Options o;
  std::string playersSql;
  std::string matchesSql;
  std::vector<std::string> tokens;
  std::atomic<bool> stop{false};
};

// Each worker adds only to its own counters; main reads and sums them across threads.
struct Counters {
  std::atomic<uint64_t> ops{0};
  std::atomic<uint64_t> errors{0};
  std::atomic<uint64_t> rows{0};
};

void worker(Shared& s, Counters& c, int index) {
  // Each thread sets up the client library for itself before using it, and ends it after closing
  // its connection.
  mysql_thread_init();
  MYSQL* m = connect(s.o);
  // The thread index goes into the high bits so threads seeded alike still draw different ids.
  std::mt19937_64 rng(std::random_device{}() ^ (static_cast<uint64_t>(index) << 32));
  uint64_t counter = 0;
  // A cycle in progress finishes before stop is seen, so counters can still grow after main's last
  // snapshot; those operations are not reported.
  while (!s.stop.load(std::memory_order_relaxed)) {
    bool ok = true;
    long rows = 0;
    if (s.o.cycle == "location") {
      // rng() % 1000 + 1 with 1000 locations gives ids 1 to 1000.
      const Outcome r = run(m, kLocationById, {static_cast<int64_t>(rng() % s.o.locations + 1)});
      ok = r.ok && r.rows == 1;
      rows = r.rows;
    } else if (s.o.cycle == "player") {
      // Any number of rows counts as a success here, zero included.
      const Outcome r = run(m, s.playersSql, {static_cast<int64_t>(rng() % s.o.teams + 1)});
      ok = r.ok;
      rows = r.rows;
    } else if (s.o.cycle == "match") {
      const Outcome r = run(m, s.matchesSql, {});
      ok = r.ok;
      rows = r.rows;
    } else {  // add: the token check, the duplicate count, the insert
      // The token must match exactly one user, or the cycle is an error and nothing is inserted.
      const std::string& token = s.tokens[rng() % s.tokens.size()];
      const Outcome who = run(m, kTokenCheck, {sha256Hex(token)});
      ok = who.ok && who.rows == 1;
      if (ok) {
        // The counter advances only after a good token check: thread 3's seventeenth add uses city
        // "c3-17" and number "17", so rows never repeat within a run.
        ++counter;
        const std::string country = "Dbref" + s.o.nonce;
        const std::string city = "c" + std::to_string(index) + "-" + std::to_string(counter);
        const std::string street = "Reference street";
        const std::string number = std::to_string(counter);
        const Outcome dup = run(m, kLocationDuplicates, {country, city, street, number});
        // The count comes back as text; any earlier row with the same four values makes this an
        // error and skips the insert.
        ok = dup.ok && dup.rows == 1 && dup.first == "0";
        if (ok) {
          const Outcome ins = run(m, kLocationInsert, {country, city, street, number});
          ok = ins.ok && ins.insertId > 0;
        }
      }
      // The add cycle counts one row for its three statements whatever they returned.
      rows = 1;
    }
    // A failed cycle counts as an error, not an operation, and adds no rows.
    if (ok) {
      c.ops.fetch_add(1, std::memory_order_relaxed);
      c.rows.fetch_add(static_cast<uint64_t>(rows), std::memory_order_relaxed);
    } else {
      c.errors.fetch_add(1, std::memory_order_relaxed);
    }
  }
  mysql_close(m);
  mysql_thread_end();
}

}  // namespace

int main(int argc, char** argv) {
  Shared s;
  Options& o = s.o;
  // Flags that take text map straight to the field they fill; the numeric ones are parsed in the
  // chain below.
  std::map<std::string, std::string*> texts{
      {"--host", &o.host},  {"--user", &o.user},   {"--password", &o.password}, {"--db", &o.db},
      {"--sql", &o.sqlDir}, {"--cycle", &o.cycle}, {"--tokens", &o.tokensFile}, {"--nonce", &o.nonce}};
  // Flags are read in pairs; a last flag left without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (auto it = texts.find(flag); it != texts.end())
      *it->second = value;
    else if (flag == "--port")
      o.port = static_cast<unsigned>(std::stoul(value));
    else if (flag == "--threads")
      o.threads = std::stoi(value);
    else if (flag == "--warmup")
      o.warmup = std::stod(value);
    else if (flag == "--seconds")
      o.seconds = std::stod(value);
    else if (flag == "--locations")
      o.locations = std::stoll(value);
    else if (flag == "--teams")
      o.teams = std::stoll(value);
    else if (flag == "--server-pid")
      o.serverPid = std::stol(value);
    else {
      std::fprintf(stderr, "dbref: unknown flag %s\n", flag.c_str());
      return 2;
    }
  }
  if (o.cycle != "location" && o.cycle != "player" && o.cycle != "match" && o.cycle != "add") {
    std::fprintf(stderr, "dbref: --cycle location|player|match|add\n");
    return 2;
  }
  // The scripts are used as the service reads them, byte for byte.
  s.playersSql = readFile(o.sqlDir + "/player/get_players.sql") + kPlayersOfTeam;
  s.matchesSql = readFile(o.sqlDir + "/match/get_matches_with_summary.sql");
  // Removes only the first "%s" in the script, so the statement runs with nothing in its place.
  if (const size_t at = s.matchesSql.find("%s"); at != std::string::npos) s.matchesSql.erase(at, 2);
  // Tokens are read only for the add cycle, one per line; blank lines are skipped.
  if (o.cycle == "add") {
    std::ifstream in(o.tokensFile);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) s.tokens.push_back(line);
    if (s.tokens.empty()) {
      std::fprintf(stderr, "dbref: the add cycle needs --tokens FILE with session tokens\n");
      return 2;
    }
  }

  // Initialized once, before any thread connects, and ended only after every thread has joined.
  mysql_library_init(0, nullptr, nullptr);
  std::vector<std::unique_ptr<Counters>> counters;
  std::vector<std::thread> threads;
  for (int i = 0; i < o.threads; ++i) {
    // Each thread's counters are created before the thread starts and stay in place, since they
    // are held by pointer.
    counters.push_back(std::make_unique<Counters>());
    threads.emplace_back(worker, std::ref(s), std::ref(*counters.back()), i);
  }
  const auto snapshot = [&](uint64_t& ops, uint64_t& errors, uint64_t& rows) {
    ops = errors = rows = 0;
    for (auto& c : counters) {
      ops += c->ops.load();
      errors += c->errors.load();
      rows += c->rows.load();
    }
  };
  // Operations done during the warmup are left out by subtracting the first snapshot from the
  // second.
  std::this_thread::sleep_for(std::chrono::duration<double>(o.warmup));
  uint64_t ops0, errors0, rows0, ops1, errors1, rows1;
  const auto t0 = std::chrono::steady_clock::now();
  const double client0 = ownCpu(), server0 = processCpu(o.serverPid);
  snapshot(ops0, errors0, rows0);
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  snapshot(ops1, errors1, rows1);
  const double client1 = ownCpu(), server1 = processCpu(o.serverPid);
  // Measured from before the first snapshot to after the last reading, so it runs slightly longer
  // than the requested seconds.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Stopping only after the readings keeps the shutdown out of the measured window.
  s.stop = true;
  for (auto& t : threads) t.join();
  mysql_library_end();
  const uint64_t ops = ops1 - ops0;
  // The factor turns CPU seconds into microseconds per operation: 2.5 seconds over 50000
  // operations gives 50. It is zero when no operation completed, which avoids dividing by zero.
  const double perOp = ops ? 1e6 / static_cast<double>(ops) : 0.0;
  std::printf(
      "ops=%llu seconds=%.3f ops_per_sec=%.1f errors=%llu rows_per_op=%.1f client_us_per_op=%.1f "
      "server_us_per_op=%.1f\n",
      static_cast<unsigned long long>(ops), elapsed, static_cast<double>(ops) / elapsed,
      static_cast<unsigned long long>(errors1 - errors0),
      ops ? static_cast<double>(rows1 - rows0) / static_cast<double>(ops) : 0.0, (client1 - client0) * perOp,
      (server1 - server0) * perOp);
  return 0;
}
