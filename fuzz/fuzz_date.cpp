// RFC 3339 dates in, and every text form of a date out.
#include <cstdint>
#include <string>

#include "records/date.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto date = records::parseRfc3339(text)) {
    // Written out, the instant reads back as itself, when its UTC year can
    // be written in RFC 3339 at all: 0000-01-01T00:00:00+01:00 lies in year -1.
    const int64_t year = records::toCivil(*date).year;
    if (year < 0 || year > 9999) {
      if (!records::toArgument(*date).error) __builtin_trap();
      return 0;
    }
    const std::string written = records::formatRfc3339(*date);
    const auto again = records::parseRfc3339(written);
    if (!again || !(*again == *date)) __builtin_trap();
    (void)records::toArgument(*date);
  }
  const records::Date column = records::fromColumn(text);
  if (!column.isZero()) {
    const records::DateArgument argument = records::toArgument(column);
    if (!argument.error && argument.text != text) __builtin_trap();
  }
  return 0;
}
