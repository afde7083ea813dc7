/*
 * Tests the records date type, which holds a seconds count from the Unix epoch plus a sub-second
 * part, and whose default value is 0001-01-01T00:00:00Z. Dates are built from civil fields by
 * fromCivil, read back by toCivil, and converted to and from RFC 3339 text, database argument text
 * and database column text. Several cases join these paths, formatting then parsing, or parsing
 * then sending, so each conversion is checked against the others.
 */
#include "records/date.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using records::Date;
using records::fromCivil;

// Instants from an independent calendar (seconds since 1970-01-01T00:00:00Z).
TEST(DateCalendar, KnownInstants) {
  // Because seconds count from 1970-01-01 UTC, the default Date holds the 0001-01-01 instant
  // rather than zero seconds, and isZero tests for that instant.
  const struct {
    Date date;
    int64_t seconds;
  } cases[] = {
      {fromCivil(1970, 1, 1), 0},
      {fromCivil(1, 1, 1), -62135596800},
      {fromCivil(2001, 5, 4), 988934400},
      {fromCivil(2001, 5, 3, 22), 988927200},
      {fromCivil(2000, 2, 29, 23, 59, 59), 951868799},
      {fromCivil(9999, 12, 31), 253402214400},
  };
  for (const auto& c : cases) EXPECT_EQ(c.date.seconds, c.seconds);
  EXPECT_TRUE(Date{}.isZero());
  EXPECT_EQ(Date{}, fromCivil(1, 1, 1));
}

// Walks every day from 0001-01-01 to 9999-12-31: each is one day after the one
// before, and reads back as the same calendar day.
TEST(DateCalendar, EveryDayRoundTrips) {
  // Starts at Date::kZeroSeconds, the value the known-instants test expects for 0001-01-01, and
  // adds 86400 per step, so any skipped or doubled day fails on the seconds. Calling validDay on
  // day+1 decides when to roll over to the next month or year, so the walk also checks validDay's
  // month lengths and leap years against fromCivil.
  int64_t year = 1;
  int month = 1, day = 1;
  int64_t expected = Date::kZeroSeconds;
  while (year <= 9999) {
    const Date date = fromCivil(year, month, day);
    // ASSERT stops at the first bad day instead of reporting every day after it.
    ASSERT_EQ(date.seconds, expected) << year << '-' << month << '-' << day;
    const auto civil = records::toCivil(date);
    ASSERT_EQ(civil.year, year);
    ASSERT_EQ(civil.month, month);
    ASSERT_EQ(civil.day, day);
    expected += 86400;
    if (records::validDay(year, month, day + 1)) {
      ++day;
    } else if (month < 12) {
      ++month, day = 1;
    } else {
      ++year, month = 1, day = 1;
    }
  }
}

// Out-of-range fields carry over like a calendar. Month 13 becomes January of the next year, and
// hour 25 becomes 1:00 the next day. March's day 0 is 29 February in 2000 but 28 February in 2001.
TEST(DateCalendar, NormalisesLikeACalendar) {
  EXPECT_EQ(fromCivil(2001, 0, 1), fromCivil(2000, 12, 1));  // month 0: December before
  EXPECT_EQ(fromCivil(2001, 3, 0), fromCivil(2001, 2, 28));  // day 0: last day before
  EXPECT_EQ(fromCivil(2000, 3, 0), fromCivil(2000, 2, 29));
  EXPECT_EQ(fromCivil(2001, 13, 1), fromCivil(2002, 1, 1));
  EXPECT_EQ(fromCivil(2001, 1, 1, 25), fromCivil(2001, 1, 2, 1));
}

// Leap years follow the Gregorian rule: 2000 and 2004 are leap years, 1900 and 2001 are not. Month
// 0, month 13 and day 0 are reported invalid rather than normalised.
TEST(DateCalendar, ValidDays) {
  EXPECT_TRUE(records::validDay(2000, 2, 29));
  EXPECT_TRUE(records::validDay(2004, 2, 29));
  EXPECT_FALSE(records::validDay(1900, 2, 29));
  EXPECT_FALSE(records::validDay(2001, 2, 29));
  EXPECT_FALSE(records::validDay(2001, 4, 31));
  EXPECT_FALSE(records::validDay(2001, 0, 1));
  EXPECT_FALSE(records::validDay(2001, 13, 1));
  EXPECT_FALSE(records::validDay(2001, 1, 0));
}

// The offset is subtracted to reach UTC, so -05:30 adds five and a half hours. A fraction may have
// any number of digits. Digits past the ninth are dropped, not rounded, as the ten-digit case
// ending in 9 shows.
TEST(DateRfc3339, Parses) {
  const struct {
    std::string text;
    Date expected;
  } cases[] = {
      {"2001-05-04T00:00:00Z", fromCivil(2001, 5, 4)},
      {"2001-05-04T00:00:00+02:00", fromCivil(2001, 5, 3, 22)},  // lands on the UTC instant
      {"2001-05-04T00:00:00-05:30", fromCivil(2001, 5, 4, 5, 30)},
      {"2001-05-04T00:00:00+00:00", fromCivil(2001, 5, 4)},
      {"2001-05-04T10:20:30.5Z", fromCivil(2001, 5, 4, 10, 20, 30, 500000000)},
      {"2001-05-04T10:20:30.123456789Z", fromCivil(2001, 5, 4, 10, 20, 30, 123456789)},
      {"2001-05-04T10:20:30.000000001Z", fromCivil(2001, 5, 4, 10, 20, 30, 1)},
      {"2001-05-04T10:20:30.1234567899Z", fromCivil(2001, 5, 4, 10, 20, 30, 123456789)},
      {"2000-02-29T23:59:59Z", fromCivil(2000, 2, 29, 23, 59, 59)},
      {"0001-01-01T00:00:00Z", Date{}},
      {"9999-12-31T23:59:59.999999999Z", fromCivil(9999, 12, 31, 23, 59, 59, 999999999)},
  };
  for (const auto& c : cases) {
    const auto parsed = records::parseRfc3339(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

// The format is strict: upper-case T and Z, a four-digit unsigned year, two-digit fields, and a
// colon offset with hours below 24 and minutes below 60. No second 60 is allowed, a dot must be
// followed by a digit, no surrounding whitespace is allowed, and the day must exist.
TEST(DateRfc3339, RefusesWhatIsNotDateAndTime) {
  const char* cases[] = {
      "",
      "2001-05-04",  // a date alone
      "2001-05-04T00:00:00",
      "2001-05-04 00:00:00Z",
      "2001-05-04t00:00:00Z",
      "2001-05-04T00:00:00z",
      "2001-5-04T00:00:00Z",
      "01-05-04T00:00:00Z",
      " 2001-05-04T00:00:00Z",
      "2001-05-04T00:00:00Z ",
      "2001-05-04T00:00:00Zx",
      "2001-02-30T00:00:00Z",
      "1900-02-29T00:00:00Z",
      "2001-13-01T00:00:00Z",
      "2001-00-01T00:00:00Z",
      "2001-05-00T00:00:00Z",
      "2001-05-04T24:00:00Z",
      "2001-05-04T00:60:00Z",
      "2001-05-04T00:00:60Z",
      "2001-05-04T00:00:00.Z",
      "2001-05-04T00:00:00,5Z",
      "2001-05-04T00:00:00+2:00",
      "2001-05-04T00:00:00+02:0",
      "2001-05-04T00:00:00+0200",
      "2001-05-04T00:00:00+24:00",
      "2001-05-04T00:00:00+02:60",
      "2001-05-04T00:00:00+",
      "2001-05-04T00:00:00+02",
      "2001-05-04T00:00:00+02:",
      "+001-05-04T00:00:00Z",
  };
  for (const char* text : cases) EXPECT_FALSE(records::parseRfc3339(text)) << text;
}

// Fractions are written with trailing zeros removed and left out when zero. Each formatted text
// must also parse back to the same Date.
TEST(DateRfc3339, Formats) {
  const struct {
    Date date;
    std::string expected;
  } cases[] = {
      {Date{}, "0001-01-01T00:00:00Z"},
      {fromCivil(2023, 11, 5), "2023-11-05T00:00:00Z"},
      {fromCivil(2001, 5, 4, 10, 20, 30), "2001-05-04T10:20:30Z"},
      {fromCivil(2001, 5, 4, 10, 20, 30, 500000000), "2001-05-04T10:20:30.5Z"},
      {fromCivil(2001, 5, 4, 10, 20, 30, 120000000), "2001-05-04T10:20:30.12Z"},
      {fromCivil(2001, 5, 4, 10, 20, 30, 123456789), "2001-05-04T10:20:30.123456789Z"},
      {fromCivil(2001, 5, 4, 0, 0, 0, 1), "2001-05-04T00:00:00.000000001Z"},
      {fromCivil(9999, 12, 31, 23, 59, 59), "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(records::formatRfc3339(c.date), c.expected);
    EXPECT_EQ(records::parseRfc3339(c.expected), c.date) << c.expected;
  }
}

// The default Date is sent as 0000-00-00, a midnight value as a date alone, and anything else as
// date and time with trailing fraction zeros removed. A Date one nanosecond past the default is
// not the zero date, so it gets the full form. The text is in UTC, as the parsed +02:00 case
// shows.
TEST(DateArgument, TextSentToTheDatabase) {
  const struct {
    Date date;
    std::string text;
  } cases[] = {
      {Date{}, "0000-00-00"},
      {fromCivil(2001, 5, 4), "2001-05-04"},
      {fromCivil(1, 1, 2), "0001-01-02"},
      {fromCivil(2001, 5, 4, 10, 20, 30), "2001-05-04 10:20:30"},
      {fromCivil(2001, 5, 4, 10, 20, 30, 250000000), "2001-05-04 10:20:30.25"},
      {fromCivil(2001, 5, 4, 0, 0, 0, 5), "2001-05-04 00:00:00.000000005"},
      {fromCivil(2001, 5, 4, 0, 0, 1), "2001-05-04 00:00:01"},
      {Date{Date::kZeroSeconds, 1}, "0001-01-01 00:00:00.000000001"},  // not the zero date
      {*records::parseRfc3339("2001-05-04T00:00:00+02:00"), "2001-05-03 22:00:00"},
      {fromCivil(9999, 12, 31), "9999-12-31"},
  };
  for (const auto& c : cases) {
    const auto argument = records::toArgument(c.date);
    EXPECT_FALSE(argument.error) << c.text;
    EXPECT_EQ(argument.text, c.text);
  }
}

// The range check applies to the UTC year: 0001-01-01 minus one hour is year 0 and is refused.
// fromCivil itself builds dates in years 0, -5 and 10000.
TEST(DateArgument, YearOutOfRange) {
  const struct {
    Date date;
    std::string error;
  } cases[] = {
      {fromCivil(0, 12, 31), "year is not in the range [1, 9999]: 0"},
      {fromCivil(1, 1, 1, -1), "year is not in the range [1, 9999]: 0"},
      {fromCivil(10000, 1, 1), "year is not in the range [1, 9999]: 10000"},
      {fromCivil(-5, 6, 1), "year is not in the range [1, 9999]: -5"},
  };
  for (const auto& c : cases) {
    const auto argument = records::toArgument(c.date);
    ASSERT_TRUE(argument.error);
    EXPECT_EQ(*argument.error, c.error);
  }
}

// Found by fuzzing: year 0000 with a positive offset lies in year -1, which
// RFC 3339 cannot write. Such a date binds, and is refused on its way to the
// database; it never reaches an answer.
TEST(DateArgument, AnOffsetCanMoveADateBeforeYearZero) {
  const auto date = records::parseRfc3339("0000-01-01T23:58:59.6+23:59");
  ASSERT_TRUE(date);
  // toCivil gives a negative year for an instant before year 0.
  EXPECT_EQ(records::toCivil(*date).year, -1);
  const auto argument = records::toArgument(*date);
  ASSERT_TRUE(argument.error);
  EXPECT_EQ(*argument.error, "year is not in the range [1, 9999]: -1");
}

// Only an exact YYYY-MM-DD naming a real day is read. Anything else gives the default Date,
// including empty text, 0000-00-00, an impossible day, a time part, other separators or a trailing
// space.
TEST(DateColumn, ReadsPlainDatesOnly) {
  const struct {
    std::string text;
    Date expected;
  } cases[] = {
      {"2001-02-03", fromCivil(2001, 2, 3)},
      {"2000-02-29", fromCivil(2000, 2, 29)},
      {"9999-12-31", fromCivil(9999, 12, 31)},
      {"0001-01-01", Date{}},
      {"", Date{}},
      {"0000-00-00", Date{}},
      {"2001-02-30", Date{}},
      {"2001-02-03 10:00:00", Date{}},
      {"2001-2-03", Date{}},
      {"20010203", Date{}},
      {"2001-02-03 ", Date{}},
      {"2001/02/03", Date{}},
  };
  for (const auto& c : cases) EXPECT_EQ(records::fromColumn(c.text), c.expected) << c.text;
}

}  // namespace
