/*
 * Tests the JSON output side: string quoting, UTF-8 repair, the streaming JsonWriter, the record
 * writer and the small response bodies. appendJsonString escapes HTML-sensitive characters and the
 * two line separators, and it replaces invalid UTF-8 byte by byte. JsonWriter places commas
 * itself, so callers only issue begin, key, value and end calls in order and then take the text.
 * endpoints::write turns a record into an object by walking the tuple its fields overload returns,
 * which the sample records below use to fix key order, nesting and how empty lists are written.
 */
#include "endpoints/http/json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using endpoints::JsonWriter;
using records::Date;
using records::field;
using records::fromCivil;

// appendJsonString appends to its first argument, so starting from an empty string leaves just the
// quoted value.
std::string asJsonString(std::string_view text) {
  std::string out;
  endpoints::appendJsonString(out, text);
  return out;
}

TEST(JsonString, EscapesWhatMustNotAppearRaw) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"\"\\", R"("\"\\")"},
      {"/", R"("/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"\x01\x0b\x1f", R"("\u0001\u000b\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"<script>&amp;</script>", R"("\u003cscript\u003e\u0026amp;\u003c/script\u003e")"},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       R"("a\u2028b\u2029")"},
      {"\xE2\x80\xA7\xE2\x80\xAA", "\"\xE2\x80\xA7\xE2\x80\xAA\""},  // neighbours stay raw
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
      {"\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},  // U+10FFFF, the last code point
  };
  for (const auto& c : cases) EXPECT_EQ(asJsonString(c.text), c.expected) << c.text;
}

// Each byte that a strict UTF-8 decoder refuses becomes one U+FFFD.
TEST(JsonString, ReplacesEachBadByte) {
  // The counts follow from replacing per byte rather than per sequence: a three-byte surrogate
  // gives three replacements. A sequence cut short by ASCII or by a new lead byte loses only its
  // own bytes, so the character after it is kept intact.
  const struct {
    std::string text, expected;
  } cases[] = {
      {"\xFF", R"("\ufffd")"},
      {"a\x80z", R"("a\ufffdz")"},        // stray continuation
      {"\xC0\xAF", R"("\ufffd\ufffd")"},  // overlong "/"
      {"\xC1\xBF", R"("\ufffd\ufffd")"},
      {"\xE0\x80\xAF", R"("\ufffd\ufffd\ufffd")"},            // overlong, three bytes
      {"\xF0\x80\x80\xAF", R"("\ufffd\ufffd\ufffd\ufffd")"},  // overlong, four bytes
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate U+D800
      {"\xED\xBF\xBF", R"("\ufffd\ufffd\ufffd")"},            // surrogate U+DFFF
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\xF5\x80\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"\xE2\x82", R"("\ufffd\ufffd")"},  // cut off at the end
      {"\xE2\x82"
       "A",
       R"("\ufffd\ufffdA")"},  // cut off before ASCII
      {"\xF0\x9F\x98", R"("\ufffd\ufffd\ufffd")"},
      {"\xF0\x9F\x98\xE2\x82\xAC", "\"\\ufffd\\ufffd\\ufffd\xE2\x82\xAC\""},
      {"\xC3", R"("\ufffd")"},
      {"<\xFF>", R"("\u003c\ufffd\u003e")"},
  };
  for (const auto& c : cases) EXPECT_EQ(asJsonString(c.text), c.expected);
}

// Uses the same per-byte rule but writes U+FFFD as its three raw UTF-8 bytes, adds no quotes and
// escapes nothing.
TEST(JsonString, ValidUtf8Repair) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {"", ""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80!", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"},
      {"<&>", "<&>"},  // only the encoding is repaired, nothing is escaped
  };
  for (const auto& c : cases) EXPECT_EQ(endpoints::toValidUtf8(c.text), c.expected);
}

// The expected text has a comma before every key or value after the first at its level, none right
// after a key, and none inside a freshly opened container, which is why empty ones come out as {}
// and [].
TEST(JsonWriter, SeparatesValuesWithCommas) {
  JsonWriter writer;
  writer.beginObject();
  writer.key("a");
  writer.beginArray();
  writer.integer(1);
  writer.integer(-2);
  writer.beginObject();
  writer.key("b");
  writer.null();
  writer.endObject();
  writer.beginArray();
  writer.endArray();
  writer.endArray();
  writer.key("c");
  writer.boolean(true);
  writer.key("d");
  writer.boolean(false);
  writer.key("e\"");
  writer.string("x");
  writer.key("f");
  writer.beginObject();
  writer.endObject();
  writer.endObject();
  // Besides returning the text, take() resets the writer, as the call on the next lines shows.
  EXPECT_EQ(writer.take(), R"({"a":[1,-2,{"b":null},[]],"c":true,"d":false,"e\"":"x","f":{}})");

  // take() leaves a fresh writer: no comma before its next value.
  writer.integer(5);
  EXPECT_EQ(writer.take(), "5");
}

// Both ends of int64_t are covered, including the minimum, whose magnitude does not fit in
// int64_t; output must match std::to_string exactly.
TEST(JsonWriter, Integers) {
  for (const int64_t value : {int64_t{0}, int64_t{-1}, int64_t{42}, std::numeric_limits<int64_t>::max(),
                              std::numeric_limits<int64_t>::min()}) {
    JsonWriter writer;
    writer.integer(value);
    EXPECT_EQ(writer.take(), std::to_string(value));
  }
}

// Dates come out as quoted UTC timestamps with a Z suffix, and a default Date is year 1 at
// midnight. Fractional seconds appear only when nonzero and lose trailing zeros: 450000000 ns
// gives ".45" and 1000 ns gives ".000001".
TEST(JsonWriter, Dates) {
  const struct {
    Date date;
    std::string expected;
  } cases[] = {
      {Date{}, R"("0001-01-01T00:00:00Z")"},
      {fromCivil(2023, 11, 5), R"("2023-11-05T00:00:00Z")"},
      {fromCivil(2023, 11, 5, 1, 2, 3, 450000000), R"("2023-11-05T01:02:03.45Z")"},
      {fromCivil(2023, 11, 5, 0, 0, 0, 1000), R"("2023-11-05T00:00:00.000001Z")"},
  };
  for (const auto& c : cases) {
    JsonWriter writer;
    writer.date(c.date);
    EXPECT_EQ(writer.take(), c.expected);
  }
}

}  // namespace

// Records as the answers carry them, described the way the stores describe
// theirs; the keys are deliberately not in alphabetical order.
namespace sample {

// A record becomes writable through an overload of fields taking a pointer to its type. It returns
// field entries in the order the keys are written, and each entry's second string is the output
// key.
struct Place {
  int64_t ID = 0;
  std::string Name;
};
constexpr auto fields(const Place*) {
  return std::tuple{field("ID", "id", &Place::ID), field("Name", "name", &Place::Name)};
}

// name is listed before id, and the record nests a Place and a Date, so key order and
// record-valued fields are both exercised.
struct Club {
  std::string Name;
  int64_t ID = 0;
  Place Base;
  Date Founded;
  bool Active = false;
};
constexpr auto fields(const Club*) {
  return std::tuple{field("Name", "name", &Club::Name), field("ID", "id", &Club::ID),
                    field("Base", "base", &Club::Base), field("Founded", "founded", &Club::Founded),
                    field("Active", "active", &Club::Active)};
}

// Holds a vector of records, used to show how an empty list is written as a field.
struct Route {
  std::string Path;
  std::vector<Place> Places;
};
constexpr auto fields(const Route*) {
  return std::tuple{field("Path", "path", &Route::Path), field("Places", "places", &Route::Places)};
}

}  // namespace sample

namespace {

// Runs any value that has a write overload through a fresh writer and returns the text.
template <class T>
std::string written(const T& value) {
  JsonWriter writer;
  endpoints::write(writer, value);
  return writer.take();
}

TEST(JsonRecords, FieldsInDeclaredOrderNestedRecordsNested) {
  // The name and the nested base name check that escaping also applies inside records, down to
  // U+2028 in a nested field.
  const sample::Club club{"A&B <FC>", 7, {3, "Arena \xE2\x80\xA8"}, fromCivil(1899, 12, 16), true};
  EXPECT_EQ(written(club), R"({"name":"A\u0026B \u003cFC\u003e","id":7,"base":{"id":3,"name":"Arena \u2028"},)"
                           R"("founded":"1899-12-16T00:00:00Z","active":true})");
  // A default Club shows how zero values are written: empty strings, 0, false and the year-1 date.
  EXPECT_EQ(written(sample::Club{}),
            R"({"name":"","id":0,"base":{"id":0,"name":""},"founded":"0001-01-01T00:00:00Z","active":false})");
}

// An empty vector writes null, not [], both at top level and as a field; a nonempty one writes an
// array of objects.
TEST(JsonRecords, AnEmptyListIsNull) {
  EXPECT_EQ(written(std::vector<sample::Place>{}), "null");
  EXPECT_EQ(written(std::vector<sample::Place>{{1, "a"}, {2, "b"}}), R"([{"id":1,"name":"a"},{"id":2,"name":"b"}])");
  EXPECT_EQ(written(sample::Route{"/x", {}}), R"({"path":"/x","places":null})");
  EXPECT_EQ(written(sample::Route{"/x", {{1, "a"}}}), R"({"path":"/x","places":[{"id":1,"name":"a"}]})");
}

TEST(JsonBodies, SmallBodies) {
  EXPECT_EQ(endpoints::errorBody("missing token"), R"({"error":"missing token"})");
  EXPECT_EQ(endpoints::errorBody("Error 1452 (23000): a < b & c"),
            R"({"error":"Error 1452 (23000): a \u003c b \u0026 c"})");
  EXPECT_EQ(endpoints::messageBody("successful modify"), R"({"message":"successful modify"})");
  EXPECT_EQ(endpoints::idBody(42), R"({"id":42})");
  EXPECT_EQ(endpoints::idBody(-1), R"({"id":-1})");
}

// The list goes under the given key, so an empty list gives null there as well.
TEST(JsonBodies, ListBody) {
  EXPECT_EQ(endpoints::listBody("locations", std::vector<sample::Place>{}), R"({"locations":null})");
  EXPECT_EQ(endpoints::listBody("locations", std::vector<sample::Place>{{1, "x"}, {2, "y\"z"}}),
            R"({"locations":[{"id":1,"name":"x"},{"id":2,"name":"y\"z"}]})");
}

}  // namespace
