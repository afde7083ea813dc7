/*
 * Converts between Date, seconds and nanoseconds since 1970 in UTC, and calendar fields, with
 * era-based day arithmetic that also holds for negative years. It reads and writes the text forms:
 * RFC 3339 for the API, and plain YYYY-MM-DD for database arguments and columns. Parsing folds any
 * offset into UTC, and writing always ends in Z. No state is kept.
 */
#include "records/date.hpp"

#include <cstdio>

namespace records {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12, day 1-31).
int64_t daysFromCivil(int64_t y, int m, int d) {
  // Counts the year from March, so the leap day falls last. Example 2000-03-01: era 5, yoe 0, doy
  // 0, result 5*146097-719468 = 11017.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 counted from 0000-03-01.
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Removing the era's leap days makes the division by 365 exact.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the next civil year.
  y = yoe + era * 400 + (m <= 2);
}

// Rounds down, not toward zero: floorDiv(-1, 86400) is -1, so one second before 1970 falls on
// 1969-12-31.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Reads exactly n decimal digits.
bool digits(std::string_view text, size_t pos, size_t n, int& value) {
  // Fails before reading past the end; on a bad digit, value holds a partial number.
  if (pos + n > text.size()) return false;
  value = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

void appendFraction(std::string& out, int32_t nanos) {
  if (nanos == 0) return;
  char buf[16];
  // Padded to nine digits, then trailing zeros dropped: 500000000 gives .5.
  std::snprintf(buf, sizeof buf, ".%09d", nanos);
  std::string_view fraction(buf);
  while (fraction.back() == '0') fraction.remove_suffix(1);
  out += fraction;
}

std::string yearText(int64_t year) {
  char buf[32];
  // A negative year prints its padded magnitude after the sign, e.g. -0044.
  std::snprintf(buf, sizeof buf, year < 0 ? "-%04lld" : "%04lld", static_cast<long long>(year < 0 ? -year : year));
  return buf;
}

}  // namespace

bool validDay(int64_t year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  // February gains a day in leap years: 2024-02-29 passes, 1900-02-29 does not.
  return day <= kDays[month - 1] + (month == 2 && isLeap(year));
}

Date fromCivil(int64_t year, int month, int day, int hour, int minute, int second, int32_t nanos) {
  // Fold the month into 1-12 first, then let the day count carry the rest.
  const int64_t months = year * 12 + (month - 1);
  const int64_t y = floorDiv(months, 12);
  const int m = static_cast<int>(months - y * 12) + 1;
  // Days past the month's end spill over: day 32 of January is February 1.
  const int64_t days = daysFromCivil(y, m, 1) + (day - 1);
  return Date{days * kSecondsPerDay + hour * 3600 + minute * 60 + second, nanos};
}

Civil toCivil(Date date) {
  // Floor division keeps rest within 0 to 86399 for instants before 1970.
  const int64_t days = floorDiv(date.seconds, kSecondsPerDay);
  const int64_t rest = date.seconds - days * kSecondsPerDay;
  Civil c;
  civilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest / 60 % 60);
  c.second = static_cast<int>(rest % 60);
  c.nanos = date.nanos;
  return c;
}

std::optional<Date> parseRfc3339(std::string_view t) {
  int year, month, day, hour, minute, second;
  // The size check precedes every direct index, so t[4] through t[19] are in bounds; 20 characters
  // is the shortest valid form.
  if (!digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, month) || t[7] != '-' ||
      !digits(t, 8, 2, day) || t[10] != 'T' || !digits(t, 11, 2, hour) || t[13] != ':' || !digits(t, 14, 2, minute) ||
      t[16] != ':' || !digits(t, 17, 2, second))
    return std::nullopt;
  // Second 60 is refused.
  if (!validDay(year, month, day) || hour > 23 || minute > 59 || second > 59) return std::nullopt;

  size_t pos = 19;
  int32_t nanos = 0;
  if (t[pos] == '.') {
    const size_t start = ++pos;
    // The first digit is worth 100000000 ns; after nine digits scale is 0.
    int32_t scale = 100000000;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
      nanos += (t[pos] - '0') * scale;  // digits past the ninth are below a nanosecond
      scale /= 10;
      ++pos;
    }
    // A dot needs at least one digit after it.
    if (pos == start) return std::nullopt;
  }

  int64_t offset = 0;
  if (pos < t.size() && t[pos] == 'Z') {
    ++pos;
  } else if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) {
    int oh, om;
    if (!digits(t, pos + 1, 2, oh) || pos + 3 >= t.size() || t[pos + 3] != ':' || !digits(t, pos + 4, 2, om) ||
        oh > 23 || om > 59)
      return std::nullopt;
    offset = (oh * 3600 + om * 60) * (t[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != t.size()) return std::nullopt;

  Date date = fromCivil(year, month, day, hour, minute, second, nanos);
  // Subtracting the offset gives UTC: 10:00+02:00 becomes 08:00Z.
  date.seconds -= offset;
  return date;
}

void appendRfc3339(std::string& out, Date date) {
  const Civil c = toCivil(date);
  // Years outside 0 to 9999 take the formatted path.
  if (c.year < 0 || c.year > 9999) {
    out += yearText(c.year);
  } else {
    const int y = static_cast<int>(c.year);
    const char year[4] = {char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10), char('0' + y % 10)};
    out.append(year, 4);
  }
  // Every date of an answer goes through here: digits by hand, no formatting calls.
  const auto two = [](int v, char* at) {
    at[0] = char('0' + v / 10);
    at[1] = char('0' + v % 10);
  };
  char rest[15] = {'-', 0, 0, '-', 0, 0, 'T', 0, 0, ':', 0, 0, ':', 0, 0};
  two(c.month, rest + 1);
  two(c.day, rest + 4);
  two(c.hour, rest + 7);
  two(c.minute, rest + 10);
  two(c.second, rest + 13);
  out.append(rest, sizeof rest);
  appendFraction(out, c.nanos);
  out += 'Z';
}

std::string formatRfc3339(Date date) {
  std::string out;
  appendRfc3339(out, date);
  return out;
}

DateArgument toArgument(Date date) {
  if (date.isZero()) return {"0000-00-00", std::nullopt};
  const Civil c = toCivil(date);
  // Only reached by a non-zero date; the error goes back in the result.
  if (c.year < 1 || c.year > 9999) return {"", "year is not in the range [1, 9999]: " + std::to_string(c.year)};
  char buf[48];
  // Midnight is sent as the date alone.
  if (c.hour == 0 && c.minute == 0 && c.second == 0 && c.nanos == 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(c.year), c.month, c.day);
    return {buf, std::nullopt};
  }
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(c.year), c.month, c.day, c.hour,
                c.minute, c.second);
  std::string text = buf;
  appendFraction(text, c.nanos);
  return {text, std::nullopt};
}

Date fromColumn(std::string_view t) {
  int year, month, day;
  // Any other length, a datetime text included, gives the zero date.
  if (t.size() != 10 || !digits(t, 0, 4, year) || t[4] != '-' || !digits(t, 5, 2, month) || t[7] != '-' ||
      !digits(t, 8, 2, day) || !validDay(year, month, day))
    return Date{};
  return fromCivil(year, month, day);
}

}  // namespace records
