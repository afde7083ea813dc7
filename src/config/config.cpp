#include "config/config.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "text/text.hpp"

namespace config {
namespace {

struct Setting {
  std::string_view name;
  std::string_view help;
  std::string_view fallback;  // the default; the boolean's is spelled "true" or "false"
  // Exactly one of these is set: where a text value or the boolean lands.
  std::string* (*text)(Config&);
  bool* (*flag)(Config&);
};

// Kept in ascending order of name: the usage text lists them in this order
// and the environment is consulted in it, so the first bad variable reported
// is always the same one.
constexpr std::array<Setting, 7> kSettings{{
    {"api_addr", "api address", ":8080", [](Config& c) { return &c.API.Addr; }, nullptr},
    {"mysql_addr", "mysql address", "127.0.0.1:3306", [](Config& c) { return &c.MySQL.Addr; }, nullptr},
    {"mysql_allow_native_passwords", "mysql allow native passwords", "true", nullptr,
     [](Config& c) { return &c.MySQL.AllowNativePasswords; }},
    {"mysql_dbname", "mysql database name", "app", [](Config& c) { return &c.MySQL.DBName; }, nullptr},
    {"mysql_net", "mysql network type", "tcp", [](Config& c) { return &c.MySQL.Net; }, nullptr},
    {"mysql_passwd", "mysql password", "", [](Config& c) { return &c.MySQL.Passwd; }, nullptr},
    {"mysql_user", "mysql username", "root", [](Config& c) { return &c.MySQL.User; }, nullptr},
}};
static_assert(std::is_sorted(kSettings.begin(), kSettings.end(),
                             [](const Setting& a, const Setting& b) { return a.name < b.name; }));

// The message around it already names the value and where it came from.
constexpr std::string_view kBadBooleanReason = "parse error";

std::optional<bool> parseBool(std::string_view text) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return false;
  }
  return std::nullopt;
}

const Setting* find(std::string_view name) {
  for (const Setting& s : kSettings) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

Config defaults() {
  Config c;
  for (const Setting& s : kSettings) {
    if (s.text)
      *s.text(c) = std::string(s.fallback);
    else
      *s.flag(c) = s.fallback == "true";
  }
  return c;
}

void appendHex(std::string& out, const char* prefix, unsigned long value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%0*lx", prefix, digits, value);
  out += buf;
}

ParseOutcome failure(std::string_view programName, const std::string& message) {
  return {std::nullopt, message + "\n" + usage(programName)};
}

}  // namespace

std::string quote(std::string_view value) {
  std::string out = "\"";
  for (size_t i = 0; i < value.size();) {
    const auto [r, width] = text::decodeRune(value, i);
    if (width == 0) {
      appendHex(out, "\\x", static_cast<unsigned char>(value[i]), 2);
      ++i;
      continue;
    }
    const std::string_view bytes = value.substr(i, width);
    i += width;
    if (r == '"' || r == '\\') {
      out += '\\';
      out += bytes;
    } else if (text::isPrint(r)) {
      out += bytes;
    } else if (r == '\a') {
      out += "\\a";
    } else if (r == '\b') {
      out += "\\b";
    } else if (r == '\f') {
      out += "\\f";
    } else if (r == '\n') {
      out += "\\n";
    } else if (r == '\r') {
      out += "\\r";
    } else if (r == '\t') {
      out += "\\t";
    } else if (r == '\v') {
      out += "\\v";
    } else if (r < ' ' || r == 0x7f) {
      appendHex(out, "\\x", r, 2);
    } else if (r < 0x10000) {
      appendHex(out, "\\u", r, 4);
    } else {
      appendHex(out, "\\U", r, 8);
    }
  }
  out += '"';
  return out;
}

std::string usage(std::string_view programName) {
  std::string out = "Usage of " + std::string(programName) + ":\n";
  for (const Setting& s : kSettings) {
    out += "  -";
    out += s.name;
    out += '=';
    out += s.text ? quote(s.fallback) : std::string(s.fallback);
    out += ": ";
    out += s.help;
    out += '\n';
  }
  return out;
}

ParseOutcome parse(std::string_view programName, const std::vector<std::string>& args,
                   const std::function<std::optional<std::string>(std::string_view name)>& getenv) {
  Config c = defaults();
  std::array<bool, kSettings.size()> given{};

  for (size_t i = 0; i < args.size();) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) break;  // "--" ends the options; nothing after it is read anyway
      dashes = 2;
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return failure(programName, "bad flag syntax: " + arg);
    }
    ++i;
    // Test-runner options belong to whoever runs the binary under test; they
    // and everything after them are left alone.
    if (name.starts_with("test.")) break;

    std::optional<std::string_view> value;
    if (const size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const Setting* s = find(name);
    if (s == nullptr) {
      if (name == "help" || name == "h") return {std::nullopt, usage(programName)};
      return failure(programName, "flag provided but not defined: -" + std::string(name));
    }
    if (s->flag) {
      // A boolean never consumes the next argument, so "-flag false" is true
      // and "false" ends the options.
      bool on = true;
      if (value) {
        const std::optional<bool> parsed = parseBool(*value);
        if (!parsed) {
          return failure(programName, "invalid boolean value " + quote(*value) + " for  -" + std::string(name) + ": " +
                                          std::string(kBadBooleanReason));
        }
        on = *parsed;
      }
      *s->flag(c) = on;
    } else {
      if (!value) {
        if (i >= args.size()) {
          return failure(programName, "flag needs an argument: -" + std::string(name));
        }
        value = args[i++];
      }
      *s->text(c) = std::string(*value);
    }
    given[static_cast<size_t>(s - kSettings.data())] = true;
  }

  for (size_t k = 0; k < kSettings.size(); ++k) {
    if (given[k]) continue;
    const Setting& s = kSettings[k];
    const std::optional<std::string> value = getenv(text::uppered(s.name));
    if (!value) continue;
    if (s.text) {
      *s.text(c) = *value;
      continue;
    }
    // A variable that is merely present switches the flag on.
    const std::optional<bool> parsed = value->empty() ? true : parseBool(*value);
    if (!parsed) {
      return failure(programName, "invalid boolean value " + quote(*value) + " for environment variable " +
                                      std::string(s.name) + ": " + std::string(kBadBooleanReason));
    }
    *s.flag(c) = *parsed;
  }
  return {c, ""};
}

std::string Config::printout() const {
  return "Config{\n"
         "\tMySQL{\n"
         "\t\tUser: \t" +
         MySQL.User +
         "\n"
         "\t\tPasswd: " +
         std::string(MySQL.Passwd.size(), '*') +
         "\n"
         "\t\tAddr: \t" +
         MySQL.Addr +
         "\n"
         "\t\tNet: \t" +
         MySQL.Net +
         "\n"
         "\t\tDBname: " +
         MySQL.DBName +
         "\n"
         "\t}\n"
         "\tAPI{\n"
         "\t\tAddr:\t" +
         API.Addr +
         "\n"
         "\t}\n"
         "}\n";
}

Config Config::Print() const {
  const std::string text = printout();
  std::fwrite(text.data(), 1, text.size(), stdout);
  // The settings must be visible even when the next start-up step hangs or
  // kills the process.
  std::fflush(stdout);
  return *this;
}

namespace {

Config conf;
std::once_flag confOnce;

// Without Init the command line is taken as empty: a test binary or tool
// that links the library then gets the environment and the defaults instead
// of having its own options rejected.
struct CommandLine {
  std::string program = program_invocation_name ? program_invocation_name : "";
  std::vector<std::string> args;
};
CommandLine commandLine;

}  // namespace

void Init(int argc, char** argv) {
  commandLine = CommandLine{};
  if (argc > 0 && argv[0] != nullptr) commandLine.program = argv[0];
  for (int i = 1; i < argc; ++i) commandLine.args.emplace_back(argv[i] ? argv[i] : "");
}

Config GetConfig() {
  std::call_once(confOnce, [] {
    const auto environment = [](std::string_view name) -> std::optional<std::string> {
      const char* value = ::getenv(std::string(name).c_str());
      if (value == nullptr) return std::nullopt;
      return std::string(value);
    };
    const ParseOutcome outcome = parse(commandLine.program, commandLine.args, environment);
    if (!outcome.config) {
      std::fwrite(outcome.diagnostics.data(), 1, outcome.diagnostics.size(), stderr);
      std::fflush(stderr);
      std::exit(2);
    }
    conf = *outcome.config;
  });
  return conf;
}

}  // namespace config
