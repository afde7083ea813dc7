// Query-string and url-encoded decoding, and escaping back.
#include <cstdint>
#include <string>

#include "endpoints/http/form.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const endpoints::ParsedQuery parsed = endpoints::parseQuery(text);
  for (const auto& [key, value] : parsed.values) {
    // Every decoded pair survives being written and read again.
    const auto again = endpoints::parseQuery(endpoints::queryEscape(key) + "=" + endpoints::queryEscape(value));
    if (!again.ok || again.values.size() != 1 || again.values[0].first != key || again.values[0].second != value)
      __builtin_trap();
  }
  if (const auto unescaped = endpoints::queryUnescape(text)) {
    if (endpoints::queryUnescape(endpoints::queryEscape(*unescaped)) != unescaped) __builtin_trap();
  }
  return 0;
}
