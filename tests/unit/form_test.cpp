/*
 * Checks the query-string helpers from endpoints/http/form.hpp against tables of inputs and
 * expected results. The helpers are percent-decoding and its inverse, splitting a query into
 * ordered name/value pairs, and looking up a name's first value. A bad escape makes decoding
 * return an empty optional, which parseQuery turns into a skipped pair with ok set to false while
 * the other pairs still come back.
 */
#include "endpoints/http/form.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using endpoints::FormValues;

// A '+' decodes to a space, and '%' must be followed by exactly two hex digits of either case. Any
// shorter or non-hex escape makes the whole result nullopt rather than a partial string, and "%00"
// yields a real NUL byte.
TEST(QueryUnescape, DecodesQueryComponents) {
  const struct {
    std::string text;
    std::optional<std::string> expected;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a+b", "a b"},
      {"%41%6a%6A", "Ajj"},
      {"a%20b%2B", "a b+"},
      {"%00", std::string(1, '\0')},
      {"%FF%fe", "\xFF\xFE"},
      {"%25", "%"},
      {"%", std::nullopt},
      {"%4", std::nullopt},
      {"a%", std::nullopt},
      {"a%4", std::nullopt},
      {"%zz", std::nullopt},
      {"%4g", std::nullopt},
      {"%g4", std::nullopt},
      {"ok%2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(endpoints::queryUnescape(c.text), c.expected) << c.text;
}

// Only letters, digits and "-_.~" pass through and a space becomes '+'. Every other byte, '+' and
// '%' included, becomes '%' and two upper-case hex digits, so "a+b" gives "a%2Bb".
TEST(QueryEscape, KeepsUnreservedAndEscapesTheRest) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a+b"},
      {"a+b", "a%2Bb"},
      {"a/b?c=d&e", "a%2Fb%3Fc%3Dd%26e"},
      {"%", "%25"},
      {std::string("\0\x1f\x7f\x80\xff", 5), "%00%1F%7F%80%FF"},
      {"\xC3\xA9", "%C3%A9"},
  };
  for (const auto& c : cases) EXPECT_EQ(endpoints::queryEscape(c.text), c.expected);
}

// Counting c from 0 to 255 puts NUL, '+', '%' and every byte at or above 0x80 into one string, so
// one comparison covers them all.
TEST(QueryEscape, EveryByteRoundTrips) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(endpoints::queryUnescape(endpoints::queryEscape(all)), all);
}

// Pairs split on '&', empty segments vanish, and a segment with no '=' is a name with an empty
// value; only the first '=' divides. A ';' or a bad escape drops just its segment and clears ok,
// so in "a=1;b=2&c=3" the segment "a=1;b=2" is lost and c=3 remains.
TEST(ParseQuery, SplitsDecodesAndSkipsMalformedPairs) {
  const struct {
    std::string query;
    FormValues values;
    bool ok;
  } cases[] = {
      {"", {}, true},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}, true},
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}, true},
      {"a=1&&b&", {{"a", "1"}, {"b", ""}}, true},
      {"a=x=y", {{"a", "x=y"}}, true},
      {"=v", {{"", "v"}}, true},
      {"a=", {{"a", ""}}, true},
      {"k+1=v%20w", {{"k 1", "v w"}}, true},
      {"a=1;b=2&c=3", {{"c", "3"}}, false},
      {";", {}, false},
      {"a=%zz&b=2", {{"b", "2"}}, false},
      {"%zz=1&b=2", {{"b", "2"}}, false},
      {"b=2&c=%", {{"b", "2"}}, false},
  };
  for (const auto& c : cases) {
    const auto parsed = endpoints::parseQuery(c.query);
    EXPECT_EQ(parsed.values, c.values) << c.query;
    EXPECT_EQ(parsed.ok, c.ok) << c.query;
  }
}

// firstValue returns a pointer into the list, or nullptr when the name is absent; names compare
// case-sensitively, so "A" misses "a".
TEST(FirstValue, TakesTheFirstOfARepeatedKey) {
  const FormValues values = {{"a", "1"}, {"b", "2"}, {"a", "3"}};
  ASSERT_NE(endpoints::firstValue(values, "a"), nullptr);
  EXPECT_EQ(*endpoints::firstValue(values, "a"), "1");
  EXPECT_EQ(*endpoints::firstValue(values, "b"), "2");
  EXPECT_EQ(endpoints::firstValue(values, "A"), nullptr);
  EXPECT_EQ(endpoints::firstValue(values, "c"), nullptr);
}

}  // namespace
