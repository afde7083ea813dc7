// RFC 3339 dates in, and every text form of a date out.
#include <cstdint>
#include <string>

#include "database/date.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto date = database::parseRfc3339(text)) {
    // The instant written out reads back as the same instant.
    const std::string written = database::formatRfc3339(*date);
    const auto again = database::parseRfc3339(written);
    if (!again || !(*again == *date)) __builtin_trap();
    (void)database::toArgument(*date);
  }
  const database::Date column = database::fromColumn(text);
  if (!column.isZero()) {
    const database::DateArgument argument = database::toArgument(column);
    if (!argument.error && argument.text != text) __builtin_trap();
  }
  return 0;
}
