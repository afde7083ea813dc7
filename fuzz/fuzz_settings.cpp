// The settings parser: NUL-separated arguments, a fixed environment.
#include <cstdint>
#include <string>
#include <vector>

#include "config/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // The first line is the environment's boolean, the rest the arguments.
  const size_t line = text.find('\n');
  const std::string envBoolean = text.substr(0, line);
  const std::string rest = line == std::string::npos ? "" : text.substr(line + 1);
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '\0') {
      args.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  const auto env = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "MYSQL_ALLOW_NATIVE_PASSWORDS") return envBoolean;
    if (name == "MYSQL_USER") return rest;
    return std::nullopt;
  };
  const config::ParseOutcome outcome = config::parse("league", args, env);
  if (outcome.config) {
    (void)outcome.config->printout();
  } else if (outcome.diagnostics.find("Usage of league:\n") == std::string::npos) {
    __builtin_trap();  // every refusal ends with the usage text
  }
  return 0;
}
