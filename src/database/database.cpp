/*
 * Turns the settings into a connection pool, checks that the server answers, bootstraps an empty
 * database from SQL files and keeps the query scripts in memory. OpenDatabase must run first: it
 * installs the pool that connect() leases from and records the database name that InitDatabase
 * counts tables in. Script files are read from sql/<name>.sql relative to the working directory,
 * either into Scripts by LoadScripts or straight into one transaction by runScript, and every
 * failure along the way ends in logging::Abort.
 */
#include "database/database.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "database/store.hpp"
#include "text/text.hpp"

namespace database {

std::unordered_map<std::string, std::string> Scripts;

namespace {

// Set only after the ping in OpenDatabase has succeeded.
std::string databaseName;

std::string readFile(const std::string& path) {
  // Binary mode keeps the text byte for byte; a file that cannot be opened or read aborts with the
  // errno text.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw logging::Abort("open " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw logging::Abort("read " + path + ": " + std::strerror(errno));
  return std::move(text).str();
}

}  // namespace

const std::string& script(const std::string& name) {
  const auto it = Scripts.find(name);
  if (it == Scripts.end()) throw logging::Abort("query script not loaded: " + name);
  return it->second;
}

std::pair<Endpoint, logging::Error> resolveEndpoint(const config::MySQLConfig& c) {
  Endpoint e;
  e.user = c.User;
  e.password = c.Passwd;
  e.database = c.DBName;
  e.allowNativePasswords = c.AllowNativePasswords;
  if (c.Net.empty()) {
    e.host = "127.0.0.1";
    return {e, std::nullopt};
  }
  if (c.Net == "unix") {
    e.unixSocket = true;
    e.socket = c.Addr.empty() ? "/tmp/mysql.sock" : c.Addr;
    return {e, std::nullopt};
  }
  if (c.Net != "tcp") {
    if (c.Addr.empty()) return {e, "default addr for network '" + c.Net + "' unknown"};
    return {e, "unknown network " + c.Net};
  }
  if (c.Addr.empty()) {
    e.host = "127.0.0.1";
    return {e, std::nullopt};
  }
  // host, host:port, [v6 host] or [v6 host]:port
  std::string_view addr = c.Addr, portText;
  // A bracketed host such as "[::1]:3307" gives host "::1" and port 3307; any text after ']' must
  // start with ':'.
  if (addr.front() == '[') {
    const size_t close = addr.find(']');
    if (close == std::string_view::npos) return {e, "invalid address " + c.Addr + ": missing ']'"};
    e.host = addr.substr(1, close - 1);
    std::string_view rest = addr.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return {e, "invalid address " + c.Addr};
      portText = rest.substr(1);
    }
  } else {
    // Outside brackets at most one colon is allowed: "db:3307" gives host "db" and port 3307,
    // while "::1" is refused as too many colons.
    const size_t colon = addr.rfind(':');
    if (colon != std::string_view::npos && addr.find(':') != colon)
      return {e, "invalid address " + c.Addr + ": too many colons"};
    e.host = addr.substr(0, colon);
    if (colon != std::string_view::npos) portText = addr.substr(colon + 1);
  }
  // A colon demands a port of digits only, up to 65535, so "db:", "db:+1" and "db:70000" are all
  // refused; "db" with no colon keeps the default 3306.
  if (addr.find(':') != std::string_view::npos || !portText.empty()) {
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() || port > 65535)
      return {e, "invalid port in address " + c.Addr};
    e.port = port;
  }
  // An address such as ":3307" names only the port, so the host falls back to the loopback
  // address.
  if (e.host.empty()) e.host = "127.0.0.1";
  return {e, std::nullopt};
}

void OpenDatabase(const config::MySQLConfig& config) {
  // Dropping the old pool first closes its connections and stops its cleaner before the new pool
  // connects.
  usePool(nullptr);  // a second call replaces the pool
  auto [endpoint, err] = resolveEndpoint(config);
  logging::PanicIfError(err);
  auto pool = std::make_unique<Pool>(endpoint, PoolLimits{});
  {
    // The server must answer before the service goes on.
    Lease lease(*pool);
    if (mysql_ping(lease.connection().handle()) != 0) throw logging::Abort(lease.connection().lastError());
  }
  databaseName = config.DBName;
  usePool(std::move(pool));
}

void InitDatabase(const std::vector<std::string>& scripts) {
  int64_t tables = 0;
  {
    // Scoped so that this connection is back in the pool before each script leases its own.
    Lease lease = connect();
    Statement stmt(lease, "select count(*) as `num` from INFORMATION_SCHEMA.TABLES where TABLE_SCHEMA = ?");
    logging::PanicIfError(stmt.execute({databaseName}));
    if (!stmt.fetch()) throw logging::Abort("counting the tables of " + databaseName + " gave no row");
    tables = stmt.integer(0);
  }
  // Any table at all in the schema means the scripts do not run.
  if (tables != 0) return;
  for (const std::string& name : scripts) runScript("sql/" + name + ".sql");
}

void runScript(const std::string& path) {
  const std::string text = readFile(path);
  Lease lease = connect();
  Transaction transaction(lease);
  std::string_view rest = text;
  for (;;) {
    // Statements are split at each ';' and trimmed, and empty pieces such as the text after the
    // last ';' are skipped. A failing statement aborts, and the transaction's destructor then
    // rolls back what ran.
    const size_t end = rest.find(';');
    const std::string_view piece = text::trimSpace(rest.substr(0, end));
    if (!piece.empty()) {
      std::string error;
      if (!lease.connection().query(piece, error)) throw logging::Abort(error);
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  logging::PanicIfError(transaction.commit());
}

void LoadScripts(const std::vector<std::string>& scripts) {
  Scripts.clear();
  // A name listed twice is read again into the same entry.
  for (const std::string& name : scripts) Scripts[name] = readFile("sql/" + name + ".sql");
}

Param NullableString(const std::string& str) {
  if (str.empty()) return nullptr;
  return str;
}

Param NullableInt(int64_t i) {
  if (i == 0) return nullptr;
  return i;
}

}  // namespace database
