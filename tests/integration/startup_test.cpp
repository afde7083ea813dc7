// Start-up as a whole process: settings, printout, bootstrap of an empty
// database, the query scripts, and every way start-up can fail (status 2).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "stalling_database.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace support;

namespace {

// A working directory holding a copy of the project's sql/ with some files
// replaced or removed.
class ScriptDir {
 public:
  // Names the directory after the process id and a per-process counter, so parallel test processes
  // and several ScriptDirs in one process each get their own copy. Every test starts from the
  // project's full sql/ tree and changes only what it writes or removes.
  ScriptDir()
      : path_(fs::temp_directory_path() /
              ("league-sql-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
    // Clears any leftover tree with the same name first, because a recursive fs::copy onto
    // existing files throws instead of overwriting.
    fs::remove_all(path_);
    fs::create_directories(path_);
    fs::copy(fs::path(sourceDir()) / "sql", path_ / "sql", fs::copy_options::recursive);
  }
  // Deletes the whole copy, scripts included, when the test's ScriptDir goes out of scope.
  ~ScriptDir() { fs::remove_all(path_); }
  // Replaces or creates sql/<name>.sql. The temporary stream is flushed and closed at the end of
  // the statement, so the file is complete before any service starts. Binary mode writes the text
  // byte for byte.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(path_ / "sql" / (name + ".sql"), std::ios::binary) << text;
  }
  // The name carries no extension and may name a subdirectory, as "special/top5_youngest" does. A
  // file that is already gone is no error.
  void remove(const std::string& name) { fs::remove(path_ / "sql" / (name + ".sql")); }
  std::string path() const { return path_.string(); }

 private:
  // Shared by every ScriptDir in the process; it rises by one per construction, starting at 0.
  static inline int counter_ = 0;
  fs::path path_;
};

// Arguments for the runService calls that bypass Service: the test server's address, the given
// database and a free loopback port for the API.
std::vector<std::string> dbArgs(const std::string& database) {
  return {"-mysql_addr=" + DbServer::address(), "-mysql_dbname=" + database,
          "-api_addr=127.0.0.1:" + std::to_string(freePort())};
}

}  // namespace

// Both spellings of the help flag must end with status 2, print nothing on stdout and put the
// usage on stderr.
TEST(Startup, HelpPrintsTheUsageAloneAndExitsTwo) {
  for (const char* flag : {"-h", "--help"}) {
    const RunResult r = runService({flag});
    EXPECT_EQ(r.status, 2) << flag;
    EXPECT_EQ(r.out, "") << flag;
    // rfind with position 0 can only match at the start, so this is a prefix test on stderr.
    EXPECT_EQ(r.err.rfind("Usage of ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("  -mysql_allow_native_passwords=true: mysql allow native passwords\n"), std::string::npos);
  }
}

// An unknown flag ends start-up with status 2; stderr must begin with the flag's message, followed
// directly by the usage.
TEST(Startup, ABadFlagPrintsItsMessageAndTheUsage) {
  const RunResult r = runService({"-port=1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("flag provided but not defined: -port\nUsage of ", 0), 0u) << r.err;
}

TEST(Startup, SettingsArePrintedBeforeTheDatabaseIsContacted) {
  // Nothing listens on the address, so start-up ends after the printout.
  const std::string addr = "127.0.0.1:" + std::to_string(freePort());
  // The password comes from the command line while both addresses come from the environment, so
  // the printout shows that both sources are read.
  const RunResult r = runService({"-mysql_passwd=pä55"}, {{"MYSQL_ADDR", addr}, {"API_ADDR", ":7000"}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "Config{\n\tMySQL{\n\t\tUser: \troot\n\t\tPasswd: *****\n\t\tAddr: \t" + addr +
                       "\n\t\tNet: \ttcp\n\t\tDBname: app\n\t}\n\tAPI{\n\t\tAddr:\t:7000\n\t}\n}\n");
  // 2002 is the client's "cannot connect" error, which shows that the printout came before any
  // connection.
  EXPECT_NE(r.err.find("Error 2002"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("pä55"), std::string::npos) << "the password must never be written";
}

// Each stall point holds a different step of the client handshake open.
TEST(Startup, ADatabaseThatFallsSilentWhileConnectingEndsStartUp) {
  using stalling::Stall;
  // Without a connect time-out, each of these would hold start-up for ever.
  for (const Stall stall : {Stall::BeforeGreeting, Stall::BeforeLogin, Stall::BeforeSessionSettings}) {
    const stalling::Database database(stall);
    const auto started = std::chrono::steady_clock::now();
    // The 40 s limit on the process stays well above the 15 s bound checked below, so a run that
    // is too slow fails on that bound rather than being killed.
    const RunResult r =
        runService({"-mysql_addr=" + database.address(), "-api_addr=127.0.0.1:" + std::to_string(freePort())}, {},
                   std::chrono::seconds(40));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.status, 2) << stalling::name(stall) << ": " << r.err;
    EXPECT_NE(r.err.find("Error 2013"), std::string::npos) << stalling::name(stall) << ": " << r.err;
    EXPECT_LT(took, std::chrono::seconds(15)) << stalling::name(stall);
    // At least one accepted connection shows that the 2013 error arose during the handshake and
    // not because no connection was made.
    EXPECT_GE(database.accepted(), 1) << stalling::name(stall) << ": the service never reached the stand-in";
  }
}

// Covers a datagram network with an empty address, a port that is not a number, and a socket path
// that does not exist. Each must end with status 2 and some message.
TEST(Startup, MalformedConnectionSettingsEndStartUp) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"-mysql_net=udp", "-mysql_addr="},
                                             {"-mysql_addr=127.0.0.1:notaport"},
                                             {"-mysql_net=unix", "-mysql_addr=/nonexistent/socket"}}) {
    const RunResult r = runService(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_FALSE(r.err.empty());
  }
}

TEST(Startup, AnEmptyDatabaseIsBootstrappedOnceAndThenLeftAlone) {
  const std::string db = freshDatabase("startup_once");
  {
    Service service({.database = db});
    EXPECT_EQ(service.get("/api/endpoints").status, 200);
  }
  Sql sql(db);
  // The bootstrap creates six tables, fills the players, creates no account and leaves exactly one
  // match in the future.
  EXPECT_EQ(sql.number("select count(*) from information_schema.tables where table_schema = '" + db + "'"), 6);
  EXPECT_GT(sql.number("select count(*) from `player`"), 0);
  EXPECT_EQ(sql.number("select count(*) from `user`"), 0) << "no built-in account";
  EXPECT_EQ(sql.number("select count(*) from `match` where `date` > curdate()"), 1) << "one match is still to come";
  // Emptying the scores makes a second bootstrap visible, since it would put rows back.
  sql.exec("delete from `score`");
  { Service again({.database = db}); }
  EXPECT_EQ(sql.number("select count(*) from `score`"), 0) << "a second start must not refill";
}

TEST(Startup, ADatabaseWithAnyTableIsNeverBootstrapped) {
  const std::string db = freshDatabase("startup_foreign");
  // One table of any name marks the database as in use, so the count stays at that one table.
  Sql(db).exec("create table `unrelated` (`x` int)");
  { Service service({.database = db}); }
  EXPECT_EQ(Sql(db).number("select count(*) from information_schema.tables where table_schema = '" + db + "'"), 1);
}

TEST(Startup, ScriptsSplitAtEverySemicolon) {
  const std::string db = freshDatabase("startup_split");
  ScriptDir dir;
  // Doubled semicolons and whitespace-only pieces must yield no statement. The last piece of the
  // second script has no semicolon and must still run, giving the values 1, 2 and 3.
  dir.write("init_database", "create table `t` (`x` int);;\n  insert into `t` values (1) ;  ;");
  dir.write("default_data", "insert into `t` values (2);\ninsert into `t` values (3)");
  { Service service({.database = db, .workdir = dir.path()}); }
  EXPECT_EQ(Sql(db).value("select group_concat(`x` order by `x`) from `t`"), "1,2,3");
}

TEST(Startup, AFailingStatementRollsItsScriptBackAndEndsStartUp) {
  const std::string db = freshDatabase("startup_rollback");
  ScriptDir dir;
  // InnoDB is needed because a non-transactional engine would keep the first insert after the
  // rollback.
  dir.write("init_database", "create table `t` (`x` int) engine = InnoDB");
  dir.write("default_data", "insert into `t` values (1); insert into `missing` values (2); insert into `t` values (3)");
  const RunResult r = runService(dbArgs(db), {}, std::chrono::seconds(20), dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Error 1146 (42S02): Table '" + db + ".missing' doesn't exist"), std::string::npos) << r.err;
  EXPECT_EQ(Sql(db).number("select count(*) from `t`"), 0) << "the first insert must have been rolled back";
}

// init_database still runs and creates the tables before the missing default_data stops start-up.
// The next start, with the full scripts, then sees tables and skips the bootstrap, so no players
// appear.
TEST(Startup, AMissingBootstrapScriptEndsStartUpAndTheNextStartSkipsTheBootstrap) {
  const std::string db = freshDatabase("startup_missing");
  ScriptDir dir;
  dir.remove("default_data");
  const RunResult r = runService(dbArgs(db), {}, std::chrono::seconds(20), dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("sql/default_data.sql"), std::string::npos) << r.err;
  { Service service({.database = db}); }  // the project's own scripts, default_data included
  EXPECT_EQ(Sql(db).number("select count(*) from `player`"), 0) << "tables exist, so no bootstrap ran";
}

// A query script that is missing is caught at start-up, not when its route is first requested.
TEST(Startup, AMissingQueryScriptEndsStartUp) {
  const std::string db = freshDatabase("startup_query");
  ScriptDir dir;
  dir.remove("special/top5_youngest");
  const RunResult r = runService(dbArgs(db), {}, std::chrono::seconds(20), dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("sql/special/top5_youngest.sql"), std::string::npos) << r.err;
}

TEST(Startup, AnAddressInUseEndsTheSecondInstance) {
  const std::string db = freshDatabase("startup_port");
  Service first({.database = db});
  const RunResult r = runService({"-mysql_addr=" + DbServer::address(), "-mysql_dbname=" + db,
                                  "-api_addr=127.0.0.1:" + std::to_string(first.port())});
  EXPECT_EQ(r.status, 2);
  // "ddress" matches both "Address" and "address" in the error text.
  EXPECT_NE(r.err.find("ddress already in use"), std::string::npos) << r.err;
  EXPECT_EQ(first.get("/api/endpoints").status, 200);
}

TEST(Startup, TheCommandLineWinsOverTheEnvironment) {
  const std::string db = freshDatabase("startup_sources");
  const unsigned short port = freePort();
  // The environment points at port 1 and the command line at a free port; only the latter must
  // answer.
  Service service({.database = db,
                   .args = {"-api_addr=127.0.0.1:" + std::to_string(port)},
                   .env = {{"API_ADDR", "127.0.0.1:1"}},
                   .waitUntilServing = false});
  // Polls for up to about ten seconds (200 tries, 50 ms apart). request throws while nothing
  // listens, and the first 200 answer ends the test.
  for (int i = 0; i < 200; ++i) {
    try {
      EXPECT_EQ(request(port, "GET", "/api/endpoints").status, 200);
      return;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  FAIL() << "the service never served on the command line's address: " << service.err();
}

TEST(Startup, TheServiceReachesTheDatabaseOverItsSocket) {
  const std::string db = freshDatabase("startup_unix");
  // Reaches the database over the server's Unix socket instead of TCP; a bootstrap producing six
  // tables shows that the connection worked.
  Service service({.args = {"-mysql_net=unix", "-mysql_addr=" + DbServer::socket(), "-mysql_dbname=" + db}});
  EXPECT_EQ(service.get("/api/endpoints").status, 200);
  EXPECT_EQ(Sql(db).number("select count(*) from information_schema.tables where table_schema = '" + db + "'"), 6);
}
