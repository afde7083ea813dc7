#pragma once
// The service's seven settings: read once from the command line, else the
// environment, else built-in defaults, and printed with the password masked
// before anything touches the database.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config {

struct MySQLConfig {                 // the database connection settings
  std::string User;                  // mysql_user, default "root"
  std::string Passwd;                // mysql_passwd, default ""
  std::string Net;                   // mysql_net, default "tcp"
  std::string Addr;                  // mysql_addr, default "127.0.0.1:3306"
  std::string DBName;                // mysql_dbname, default "app"
  bool AllowNativePasswords = true;  // mysql_allow_native_passwords
};
struct APIConfig {
  std::string Addr;
};  // api_addr, default ":8080"
struct Config {
  MySQLConfig MySQL;
  APIConfig API;
  // Returns the record itself so start-up can read and print the settings in
  // one expression and carry on with what was printed.
  Config Print() const;          // writes printout() to standard output, returns a copy of *this
  std::string printout() const;  // the exact eleven-line text
};

// The outcome of parsing, kept pure so it can be tested without a process.
struct ParseOutcome {
  std::optional<Config> config;  // set on success
  // On failure or help: exactly what goes to standard error (message + "\n" +
  // usage, or the usage alone for -h/-help/--h/--help).
  std::string diagnostics;
};
ParseOutcome parse(std::string_view programName, const std::vector<std::string>& args /* after the program name */,
                   const std::function<std::optional<std::string>(std::string_view name)>& getenv);
std::string usage(std::string_view programName);
void Init(int argc, char** argv);  // records the command line for GetConfig
// The first call parses (command line from Init, environment via ::getenv)
// into the one instance `conf`; on failure it writes the diagnostics to
// standard error and exits with status 2. Later calls return a copy and parse
// nothing.
Config GetConfig();

// The quoted form of a text: double quotes, backslash escapes for quotes,
// backslashes, unprintable runes and bytes that are not valid UTF-8. Used by
// the messages and the usage text; exposed so its rules can be checked alone.
std::string quote(std::string_view text);

}  // namespace config
