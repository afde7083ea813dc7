#pragma once
// Dates of the league: instants on the proleptic Gregorian calendar in UTC,
// to the nanosecond, and every text form in which they cross a boundary
// (RFC 3339 in requests and answers, plain date text with the database).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace records {

struct Date {
  static constexpr int64_t kZeroSeconds = -62135596800;  // 0001-01-01T00:00:00Z

  int64_t seconds = kZeroSeconds;  // since 1970-01-01T00:00:00Z
  int32_t nanos = 0;               // 0 to 999'999'999

  // The zero date stands for "no date given" in records and requests.
  bool isZero() const { return seconds == kZeroSeconds && nanos == 0; }
  friend bool operator==(const Date&, const Date&) = default;
};

struct Civil {
  int64_t year = 1;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int32_t nanos = 0;
};

// Normalises like a calendar does: month 0 is December of the year before,
// day 0 the last day of the month before.
Date fromCivil(int64_t year, int month, int day, int hour = 0, int minute = 0, int second = 0, int32_t nanos = 0);
Civil toCivil(Date date);
bool validDay(int64_t year, int month, int day);

// RFC 3339 date-and-time text: YYYY-MM-DDTHH:MM:SS, an optional fraction of
// up to nine significant digits, then Z or a +HH:MM / -HH:MM offset.
std::optional<Date> parseRfc3339(std::string_view text);
// YYYY-MM-DDTHH:MM:SS[.fraction]Z, the fraction without trailing zeros.
std::string formatRfc3339(Date date);
void appendRfc3339(std::string& out, Date date);

// The text in which a date is sent to the database as a statement argument:
// YYYY-MM-DD at midnight UTC, else with the time of day and any fraction;
// the zero date as 0000-00-00. A year outside 1 to 9999 gives the error text.
struct DateArgument {
  std::string text;
  std::optional<std::string> error;
};
DateArgument toArgument(Date date);

// A date column read as text: exactly YYYY-MM-DD of an existing day gives
// that day's midnight UTC; anything else gives the zero date.
Date fromColumn(std::string_view text);

}  // namespace records
