/*
 * Tests how request data is bound into records, using two sample records described by `fields`
 * tuples that pair a JSON name, a form key and a member pointer. `parseInteger` and `bindPathId`
 * turn text into a signed 64-bit integer. `bindForm` and `bindQuery` map form-style values onto a
 * record, and `bindJson` maps a JSON object. `bind` chooses the sources from the request method
 * and Content-Type: the body, the query string, or both in a set order of precedence. Every
 * binding starts from `preset()`, so the expected records show which fields a binding changed and
 * which it left alone.
 */
#include "endpoints/http/binding.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace sample {

using records::Date;
using records::field;

// A request record: form keys in snake case, JSON members by field name.
struct Info {
  // Field order matters to the tests: a failing conversion stops the mapping, so fields listed
  // before the failing one are already set and later ones are untouched.
  std::string Country;
  std::string City;
  int64_t TeamA = 0;
  Date Founded;
  friend bool operator==(const Info&, const Info&) = default;
};
// Found by argument-dependent lookup through the record pointer type. Each `field` takes the JSON
// name, then the form key, then the member. The JSON names are matched in any letter case; the
// form keys are matched exactly.
constexpr auto fields(const Info*) {
  return std::tuple{field("Country", "country", &Info::Country), field("City", "city", &Info::City),
                    field("TeamA", "team_a", &Info::TeamA), field("Founded", "founded", &Info::Founded)};
}

// Two fields whose names differ in letter case only.
struct Cased {
  std::string Name;
  std::string NAME;
};
// Form keys "a" and "b" keep form binding apart, while the JSON names collide once letter case is
// ignored.
constexpr auto fields(const Cased*) {
  return std::tuple{field("Name", "a", &Cased::Name), field("NAME", "b", &Cased::NAME)};
}

}  // namespace sample

namespace {

using endpoints::FormValues;
using endpoints::Request;
using records::Date;
using records::fromCivil;
using sample::Info;
namespace http = endpoints::http;

// These bounds of int64_t are the edges that `parseInteger` must accept exactly, with one step
// beyond either edge rejected.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// A record with every field holding something, to see what a binding changes.
Info preset() { return Info{"keep", "keep", -1, fromCivil(1999, 1, 1)}; }

// Only plain decimal text is accepted: one optional sign, and leading zeros allowed. Whitespace, a
// second sign, a fraction, a hex prefix, an exponent, separators and non-ASCII bytes all give
// nullopt, as does any value outside the int64_t range.
TEST(ParseInteger, Base10Signed64BitOnly) {
  const struct {
    std::string text;
    std::optional<int64_t> expected;
  } cases[] = {
      {"7", 7},
      {"07", 7},
      {"+7", 7},
      {"-7", -7},
      {"0", 0},
      {"-0", 0},
      {"000", 0},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-7", std::nullopt},
      {"7.0", std::nullopt},
      {"0x7", std::nullopt},
      {" 7", std::nullopt},
      {"7 ", std::nullopt},
      {"1e3", std::nullopt},
      {"1_000", std::nullopt},
      {"\xD9\xA3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(endpoints::parseInteger(c.text), c.expected) << c.text;
}

// Every case here must return true. Absent keys leave the preset intact. An empty integer becomes
// 0 and an empty date becomes a default Date. A timestamp with an offset is converted, so
// 00:00+02:00 on 4 May is 22:00 UTC on 3 May, and .25 seconds becomes 250000000 nanoseconds.
TEST(BindForm, ConvertsEachFieldType) {
  const struct {
    FormValues values;
    Info expected;
  } cases[] = {
      {{}, preset()},
      {{{"country", "A b"}, {"city", ""}}, {"A b", "", -1, fromCivil(1999, 1, 1)}},
      {{{"team_a", "07"}}, {"keep", "keep", 7, fromCivil(1999, 1, 1)}},
      {{{"team_a", "+7"}}, {"keep", "keep", 7, fromCivil(1999, 1, 1)}},
      {{{"team_a", "-12"}}, {"keep", "keep", -12, fromCivil(1999, 1, 1)}},
      {{{"team_a", ""}}, {"keep", "keep", 0, fromCivil(1999, 1, 1)}},
      {{{"founded", "2001-05-04T00:00:00Z"}}, {"keep", "keep", -1, fromCivil(2001, 5, 4)}},
      {{{"founded", "2001-05-04T00:00:00+02:00"}}, {"keep", "keep", -1, fromCivil(2001, 5, 3, 22)}},
      {{{"founded", "2001-05-04T10:00:00.25Z"}}, {"keep", "keep", -1, fromCivil(2001, 5, 4, 10, 0, 0, 250000000)}},
      {{{"founded", ""}}, {"keep", "keep", -1, Date{}}},
      // Keys are the form keys, matched exactly; the first value counts.
      {{{"Country", "x"}, {"TeamA", "5"}, {"team_a ", "5"}}, preset()},
      {{{"country", "first"}, {"country", "second"}}, {"first", "keep", -1, fromCivil(1999, 1, 1)}},
  };
  for (const auto& c : cases) {
    // A fresh preset for each case keeps one case's changes from reaching the next.
    Info info = preset();
    EXPECT_TRUE(endpoints::bindForm(c.values, info));
    EXPECT_EQ(info, c.expected);
  }
}

// The stop follows the record's field order, not the order of the form values. In the first case,
// Country is set before TeamA fails on "7.0", and Founded is never reached. In the last case,
// TeamA is set because it comes before the unparseable Founded. A date without a time part also
// fails.
TEST(BindForm, AValueThatDoesNotConvertStopsTheMapping) {
  const struct {
    FormValues values;
    Info expected;  // fields before the bad one set, the rest unchanged
  } cases[] = {
      {{{"team_a", "7.0"}, {"country", "A"}, {"founded", "2001-05-04T00:00:00Z"}},
       {"A", "keep", -1, fromCivil(1999, 1, 1)}},
      {{{"team_a", "0x7"}}, preset()},
      {{{"team_a", " 7"}}, preset()},
      {{{"team_a", "9223372036854775808"}}, preset()},
      {{{"country", "A"}, {"city", "B"}, {"team_a", "3"}, {"founded", "2001-05-04"}},
       {"A", "B", 3, fromCivil(1999, 1, 1)}},
      {{{"founded", "yesterday"}, {"team_a", "3"}}, {"keep", "keep", 3, fromCivil(1999, 1, 1)}},
  };
  for (const auto& c : cases) {
    Info info = preset();
    EXPECT_FALSE(endpoints::bindForm(c.values, info));
    EXPECT_EQ(info, c.expected);
  }
}

// Member names are compared with field names ignoring case, so "teama" reaches TeamA. Form keys
// such as "team_a" do not match. A null value leaves its field unchanged, and of duplicate members
// the later one is expected to win. Unknown members of any shape are skipped, and parsing stops
// after the first complete value.
TEST(BindJson, MatchesFieldNamesInAnyLetterCase) {
  const struct {
    std::string body;
    Info expected;
  } cases[] = {
      {R"({"country":"A"})", {"A", "keep", -1, fromCivil(1999, 1, 1)}},
      {R"({"COUNTRY":"A"})", {"A", "keep", -1, fromCivil(1999, 1, 1)}},
      {R"({"Country":"A","cItY":"B"})", {"A", "B", -1, fromCivil(1999, 1, 1)}},
      {R"({"teama":5,"founded":"2001-05-04T00:00:00+02:00"})", {"keep", "keep", 5, fromCivil(2001, 5, 3, 22)}},
      {R"({"team_a":5,"Team A":6})", preset()},  // form keys are not member names
      {R"({"TeamA":-9223372036854775808})", {"keep", "keep", kMin, fromCivil(1999, 1, 1)}},
      {R"({"TeamA":-0})", {"keep", "keep", 0, fromCivil(1999, 1, 1)}},
      {R"({"country":null,"teamA":null,"founded":null})", preset()},
      {R"({"country":"A","Country":"B"})", {"B", "keep", -1, fromCivil(1999, 1, 1)}},
      {R"({"Country":"A","country":"B","Country":"C"})", {"C", "keep", -1, fromCivil(1999, 1, 1)}},
      {R"({"country":"a\u0026b\n\u00e9"})", {"a&b\n\xC3\xA9", "keep", -1, fromCivil(1999, 1, 1)}},
      {R"({"other":{"country":"X","deep":[1,{"y":null}]},"list":[true],"n":1.5,"country":"A"})",
       {"A", "keep", -1, fromCivil(1999, 1, 1)}},
      {R"( {"city" : "B"} )", {"keep", "B", -1, fromCivil(1999, 1, 1)}},
      {"null", preset()},
      {"{}", preset()},
      // Nothing after the first value is read.
      {R"({"country":"A"} {"city":"B"})", {"A", "keep", -1, fromCivil(1999, 1, 1)}},
      {R"({"country":"A"}garbage{)", {"A", "keep", -1, fromCivil(1999, 1, 1)}},
      {"null, [", preset()},
      // Each byte that is not UTF-8 becomes U+FFFD.
      {"{\"country\":\"a\xFF"
       "b\"}",
       {"a\xEF\xBF\xBD"
        "b",
        "keep", -1, fromCivil(1999, 1, 1)}},
      {"{\"country\":\"\xE2\x82\"}", {"\xEF\xBF\xBD\xEF\xBF\xBD", "keep", -1, fromCivil(1999, 1, 1)}},
      {"{\"country\":\"\xC3\xA9\"}", {"\xC3\xA9", "keep", -1, fromCivil(1999, 1, 1)}},
  };
  for (const auto& c : cases) {
    Info info = preset();
    EXPECT_TRUE(endpoints::bindJson(c.body, info)) << c.body;
    EXPECT_EQ(info, c.expected) << c.body;
  }
}

// When two fields match ignoring case, an exactly spelled member goes to its own field. A member
// with no exact match goes to the first field in the `fields` tuple.
TEST(BindJson, PrefersTheExactLetterCase) {
  const struct {
    std::string body, name, upper;
  } cases[] = {
      {R"({"Name":"x"})", "x", ""},
      {R"({"NAME":"x"})", "", "x"},
      {R"({"name":"x"})", "x", ""},  // no exact match: the first field that matches
      {R"({"NAME":"u","Name":"n"})", "n", "u"},
  };
  for (const auto& c : cases) {
    sample::Cased cased;
    ASSERT_TRUE(endpoints::bindJson(c.body, cased)) << c.body;
    EXPECT_EQ(cased.Name, c.name) << c.body;
    EXPECT_EQ(cased.NAME, c.upper) << c.body;
  }
}

// Unlike form binding, JSON needs exact types. Integers must be JSON integers within int64_t,
// since 5.0 and 1e2 are refused. Founded needs a full timestamp string; an empty string fails
// here, while in a form it gives a default Date. Control bytes inside strings are refused, and so
// is 100-deep nesting.
TEST(BindJson, FailsOnEmptyMalformedOrMistypedBodies) {
  const std::string deep = R"({"other":)" + std::string(100, '[') + std::string(100, ']') + "}";
  const std::string cases[] = {
      // empty or malformed
      "",
      "   ",
      "{",
      R"({"country":})",
      R"({"country":"A",})",
      R"({"country" "A"})",
      "nul",
      R"({'country':'A'})",
      R"({"country":"A")",
      "{\"country\":\"a\x01\"}",
      deep,
      // not an object
      "[]",
      R"([{"country":"A"}])",
      "5",
      R"("text")",
      "true",
      // wrong types
      R"({"country":5})",
      R"({"country":true})",
      R"({"country":["A"]})",
      R"({"country":{"a":1}})",
      R"({"teamA":"5"})",
      R"({"teamA":5.0})",
      R"({"teamA":1e2})",
      R"({"teamA":9223372036854775808})",
      R"({"teamA":-9223372036854775809})",
      R"({"teamA":false})",
      R"({"teamA":[]})",
      R"({"founded":"2001-05-04"})",
      R"({"founded":""})",
      R"({"founded":20010504})",
  };
  for (const auto& body : cases) {
    Info info = preset();
    EXPECT_FALSE(endpoints::bindJson(body, info)) << body;
  }
}

TEST(BindJson, ModerateNestingInUnknownMembersIsFine) {
  // With 40 levels of nesting the body still binds, so the nesting limit lies somewhere between
  // this depth and the 100 levels that fail above.
  const std::string nested = R"({"other":)" + std::string(40, '[') + std::string(40, ']') + R"(,"city":"B"})";
  Info info = preset();
  EXPECT_TRUE(endpoints::bindJson(nested, info));
  EXPECT_EQ(info.City, "B");
}

// An HTTP/1.1 request to a fixed target. Content-Type is set only when given, so nullopt and an
// empty string are different cases. prepare_payload makes the payload headers match the body.
Request request(http::verb method, std::optional<std::string> contentType, std::string body = "") {
  Request r{method, "/api/x", 11};
  if (contentType) r.set(http::field::content_type, *contentType);
  r.body() = std::move(body);
  r.prepare_payload();
  return r;
}

// After the named text parts, a part carrying a filename is appended. Its content looks like a
// form pair, so the expected records show that file parts are not bound. The closing delimiter
// "--Bnd--\r\n" is exactly 9 bytes.
std::string multipartBody(std::string_view boundary,
                          std::initializer_list<std::pair<std::string, std::string>> values) {
  std::string out;
  for (const auto& [name, value] : values)
    out += "--" + std::string(boundary) + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
           "\r\n";
  out += "--" + std::string(boundary) +
         "\r\nContent-Disposition: form-data; name=\"file\"; "
         "filename=\"x.bin\"\r\n\r\ncountry=Z\r\n--" +
         std::string(boundary) + "--\r\n";
  return out;
}

const std::string kUrlEncoded = "application/x-www-form-urlencoded";
const std::string kMultipart = "multipart/form-data; boundary=Bnd";

// what labels the case in failure output. query is passed to `bind` apart from the request target.
// ok is the expected return value, and expected is the record afterwards.
struct Case {
  const char* what;
  http::verb method;
  std::optional<std::string> contentType;
  std::string body, query;
  bool ok;
  Info expected;
};

// The preset with only the country, city and team replaced. Founded always keeps the preset date.
Info with(std::string country, std::string city = "keep", int64_t team = -1) {
  return Info{std::move(country), std::move(city), team, fromCivil(1999, 1, 1)};
}

// Each case binds into a fresh preset, so a failed binding shows how many fields were changed
// before it stopped.
void check(const Case& c) {
  const Request r = request(c.method, c.contentType, c.body);
  Info info = preset();
  EXPECT_EQ(endpoints::bind(r, c.query, info), c.ok) << c.what;
  EXPECT_EQ(info, c.expected) << c.what;
}

// POST, PUT and PATCH read a url-encoded body, and its keys take precedence over the query. GET
// and DELETE read only the query. text/plain and an empty type ignore the body. A malformed pair
// or bad escape in either source fails before any field is set. An unparseable or duplicated
// Content-Type parameter fails on POST and PUT but not on GET.
TEST(Bind, FormBodyAndQueryString) {
  using enum http::verb;
  const Case cases[] = {
      {"the body wins over the query", post, kUrlEncoded, "country=A", "country=B", true, with("A")},
      {"query fills keys the body lacks", post, kUrlEncoded, "country=A", "city=C&team_a=4", true, with("A", "C", 4)},
      {"with a charset", post, kUrlEncoded + "; charset=utf-8", "country=A", "", true, with("A")},
      {"PUT reads the body", put, kUrlEncoded, "country=A", "", true, with("A")},
      {"PATCH reads the body", patch, kUrlEncoded, "country=A", "", true, with("A")},
      {"DELETE does not", delete_, kUrlEncoded, "country=A", "country=B", true, with("B")},
      {"GET does not", get, kUrlEncoded, "country=A", "country=B", true, with("B")},
      {"no body, no type", post, std::nullopt, "", "country=A", true, with("A")},
      {"empty type", post, "", "country=A", "country=B", true, with("B")},
      {"JSON without its type", post, std::nullopt, R"({"country":"A"})", "", true, preset()},
      {"JSON type in other case", post, "Application/JSON", R"({"country":"A"})", "city=C", true, with("keep", "C")},
      {"plain text body ignored", post, "text/plain", "country=A", "country=B", true, with("B")},
      {"malformed body pair", post, kUrlEncoded, "country=A;x", "city=C", false, preset()},
      {"bad escape in body", post, kUrlEncoded, "city=%zz&country=A", "", false, preset()},
      {"malformed query pair", post, kUrlEncoded, "country=A", "city=%zz", false, preset()},
      {"malformed query on GET", get, std::nullopt, "", "country=A&x=1;y=2", false, preset()},
      {"unparseable type on POST", post, "text/", "", "country=A", false, preset()},
      {"duplicate parameter on PUT", put, "text/plain; a=1; a=2", "", "country=A", false, preset()},
      {"unparseable type on GET", get, "text/", "", "country=A", true, with("A")},
      {"value that does not convert", get, std::nullopt, "", "country=A&team_a=x&city=C", false, with("A", "C")},
      {"empty integer is 0", get, std::nullopt, "", "team_a=", true, with("keep", "keep", 0)},
  };
  for (const auto& c : cases) check(c);
}

// An exactly typed JSON body is bound alone: the query's city is not applied. An empty JSON body
// fails. The "Application/JSON" case in the form test instead applies only the query.
TEST(Bind, JsonBodies) {
  using enum http::verb;
  const Case cases[] = {
      {"JSON body", post, "application/json", R"({"country":"A"})", "city=C", true, with("A")},
      {"JSON body with charset", post, "application/json; charset=utf-8", R"({"COUNTRY":"A"})", "", true, with("A")},
      {"empty JSON body", post, "application/json", "", "country=B", false, preset()},
      {"wrong type", put, "application/json", R"({"teamA":"x"})", "", false, preset()},
      {"GET ignores a JSON body", get, "application/json", R"({"country":"A"})", "country=B", true, with("B")},
  };
  for (const auto& c : cases) check(c);
}

TEST(Bind, MultipartBodies) {
  using enum http::verb;
  // Removing 9 bytes takes off exactly the closing delimiter.
  const std::string good = multipartBody("Bnd", {{"country", "A"}, {"team_a", "9"}});
  const std::string cut = good.substr(0, good.size() - 9);
  // On POST a multipart body is bound alone. On GET the query is bound first and the body fills
  // the keys the query lacks. A type spelled in another case goes through the form path, which
  // also applies the query.
  const Case cases[] = {
      {"body alone, not the query", post, kMultipart, good, "city=Q&country=B", true, with("A", "keep", 9)},
      {"quoted boundary", post, "multipart/form-data; boundary=\"Bnd\"", good, "", true, with("A", "keep", 9)},
      {"no boundary", post, "multipart/form-data", good, "", false, preset()},
      {"other boundary", post, "multipart/form-data; boundary=Other", good, "", false, preset()},
      {"truncated body", post, kMultipart, cut, "", false, preset()},
      {"unparseable type", post, "multipart/form-data; boundary", good, "", false, preset()},
      {"GET: query first, then the body", get, kMultipart, multipartBody("Bnd", {{"country", "A"}, {"city", "C"}}),
       "country=B", true, with("B", "C")},
      {"GET: a broken body fails", get, kMultipart, cut, "country=B", false, preset()},
      {"other letter case reaches the form binding", post, "Multipart/Form-Data; boundary=Bnd", good, "city=Q", true,
       with("A", "Q", 9)},
  };
  for (const auto& c : cases) check(c);
}

// Types with no binding make POST fail, charset or not. GET never reads the body, so it succeeds
// with the query alone.
TEST(Bind, EncodingsNotOfferedFail) {
  for (const char* type : {"application/xml", "text/xml", "application/x-yaml", "application/toml",
                           "application/msgpack", "application/x-msgpack", "application/x-protobuf"}) {
    check({type, http::verb::post, std::string(type) + "; charset=utf-8", "<country>A</country>", "country=B", false,
           preset()});
    check({type, http::verb::get, std::string(type), "<country>A</country>", "country=B", true, with("B")});
  }
}

// Unlike `bind`, `bindQuery` skips malformed pairs and applies the well-formed ones, and the first
// of repeated keys counts. A value that does not convert still returns false, after earlier fields
// such as Country are set.
TEST(BindQuery, SkipsMalformedPairsAndAppliesTheRest) {
  const struct {
    std::string query;
    bool ok;
    Info expected;
  } cases[] = {
      {"country=A&city=%zz", true, with("A")},
      {"x=1;y=2&city=C&team_a=3", true, with("keep", "C", 3)},
      {"country=A&country=B", true, with("A")},
      {"team_a=abc&country=A", false, with("A")},  // the preset stays when a value does not convert
      {"team_a=&country=A", true, with("A", "keep", 0)},
      {"", true, preset()},
  };
  for (const auto& c : cases) {
    Info info = preset();
    EXPECT_EQ(endpoints::bindQuery(c.query, info), c.ok) << c.query;
    EXPECT_EQ(info, c.expected) << c.query;
  }
}

// The listing flow: the general binding may give up on the whole query
// string; the query binding then still applies the well-formed pairs.
TEST(BindQuery, RescuesWhatTheGeneralBindingRefused) {
  const Request r = request(http::verb::get, std::nullopt);
  Info info = preset();
  // The lone "%" makes the whole query malformed for `bind`, so nothing is set. The same string
  // then binds through `bindQuery` with the bad pair skipped.
  EXPECT_FALSE(endpoints::bind(r, "country=A&x=%", info));
  EXPECT_EQ(info, preset());
  EXPECT_TRUE(endpoints::bindQuery("country=A&x=%", info));
  EXPECT_EQ(info, with("A"));
}

// Path ids follow the integer form rules: an empty segment is 0 and succeeds, and anything
// `parseInteger` rejects fails.
TEST(BindPathId, ConvertsLikeAnIntegerFormValue) {
  const struct {
    std::string segment;
    std::optional<int64_t> id;
  } cases[] = {
      {"7", 7},
      {"07", 7},
      {"+7", 7},
      {"-3", -3},
      {"", 0},
      {"9223372036854775807", kMax},
      {"abc", std::nullopt},
      {" 7", std::nullopt},
      {"7.0", std::nullopt},
      {"0x7", std::nullopt},
      {"9223372036854775808", std::nullopt},
  };
  for (const auto& c : cases) {
    // -1 marks an untouched target, so each failing case also shows that the id was left
    // unchanged.
    int64_t id = -1;
    EXPECT_EQ(endpoints::bindPathId(c.segment, id), c.id.has_value()) << c.segment;
    EXPECT_EQ(id, c.id.value_or(-1)) << c.segment;
  }
}

}  // namespace
