// Request binding as clients meet it: which source a request's arguments are
// read from, which requests are refused as "missing arguments", and how
// integers and dates convert, observed through locations and teams.
#include <gtest/gtest.h>

#include <algorithm>

#include "league.hpp"

using namespace support;

namespace {

class BindingTest : public LeagueSuite {
 protected:
  // One shared service and database for the suite.
  static void SetUpTestSuite() { startLeague("binding", "binder"); }

  // Throws with the response body on any status other than 200, which fails the calling test with
  // that body.
  static int64_t addLocation(const std::string& body, const Headers& headers = kForm) {
    const HttpResponse r = post("/api/location/add", body, headers);
    if (r.status != 200) throw std::runtime_error("location add failed: " + r.body);
    return r.json().at("id").as_int64();
  }
  // The one location with that identifier, as the listing shows it.
  static boost::json::object location(int64_t id) {
    // Looks the location up by identifier through the listing endpoint. It throws unless exactly
    // one entry comes back.
    const HttpResponse r = get("/api/location/get?id=" + std::to_string(id));
    const boost::json::value listing = r.json();
    const auto& list = listing.at("locations").as_array();
    if (list.size() != 1) throw std::runtime_error("no single location " + std::to_string(id) + ": " + r.body);
    return list[0].as_object();
  }
  static std::string text(const boost::json::object& o, const char* key) { return std::string(o.at(key).as_string()); }
  // The table name is placed between backquotes as it stands.
  long long rows(const char* table) { return sql_.number(std::string("select count(*) from `") + table + "`"); }
};

// Each case posts to location add and reads the bound fields back through the listing. A field no
// source gives is stored as the empty text.
TEST_F(BindingTest, EachKindOfRequestBindsFromItsOwnSource) {
  struct Case {
    const char* what;
    std::string target;
    Headers headers;
    std::string body;
    std::string country, city, street;  // as bound
  } cases[] = {
      {"url-encoded body before the query", "/api/location/add?country=B&street=s1", kForm, "country=A&city=c1", "A",
       "c1", "s1"},
      {"url-encoded with a charset",
       "/api/location/add",
       {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}},
       "country=A&city=c2",
       "A",
       "c2",
       ""},
      {"url-encoded escapes", "/api/location/add", kForm, "country=A%42+C&city=c3", "AB C", "c3", ""},
      {"no body and no Content-Type: the query", "/api/location/add?country=A&city=c4", {}, "", "A", "c4", ""},
      {"JSON", "/api/location/add", kJson, R"({"country":"A","city":"c5"})", "A", "c5", ""},
      {"JSON in capitals, with a charset",
       "/api/location/add",
       {{"Content-Type", "application/json; charset=utf-8"}},
       R"({"COUNTRY":"A","City":"c6"})",
       "A",
       "c6",
       ""},
      {"JSON: null leaves a field, bytes after the value are not read", "/api/location/add", kJson,
       R"({"country":null,"city":"c7"} trailing {)", "", "c7", ""},
      {"JSON ignores the query", "/api/location/add?street=s8", kJson, R"({"country":"A","city":"c8"})", "A", "c8", ""},
      {"a JSON body without Content-Type binds nothing of it",
       "/api/location/add?city=c9",
       {},
       R"({"country":"A","city":"x"})",
       "",
       "c9",
       ""},
      {"the JSON media type in other letter case is not JSON",
       "/api/location/add?city=c10",
       {{"Content-Type", "Application/JSON"}},
       R"({"country":"A"})",
       "",
       "c10",
       ""},
      {"multipart ignores the query", "/api/location/add?street=s11&city=q", kMultipart,
       multipartBody({{"country", "A"}, {"city", "c11"}}), "A", "c11", ""},
  };
  // Every case must be accepted; only the bound values differ.
  for (const Case& c : cases) {
    const HttpResponse r = post(c.target, c.body, c.headers);
    ASSERT_EQ(r.status, 200) << c.what << ": " << r.body;
    const auto bound = location(r.json().at("id").as_int64());
    EXPECT_EQ(text(bound, "country"), c.country) << c.what;
    EXPECT_EQ(text(bound, "city"), c.city) << c.what;
    EXPECT_EQ(text(bound, "street"), c.street) << c.what;
  }
}

// Bodies that cannot be decoded are refused with "missing arguments", and none of them adds a
// location.
TEST_F(BindingTest, UndecodableArgumentsAreMissingArguments) {
  const long long before = rows("location");
  struct Case {
    const char* what;
    std::string target;
    Headers headers;
    std::string body;
  } cases[] = {
      {"XML body",
       "/api/location/add",
       {{"Content-Type", "application/xml"}},
       "<LocationInfo><Country>A</Country></LocationInfo>"},
      {"broken escape in the body", "/api/location/add", kForm, "country=%zz&city=x"},
      {"url-encoded body over 10 MiB", "/api/location/add", kForm,
       "country=A&city=" + std::string((10 << 20) - 14, 'x')},
      {"semicolon in a body pair", "/api/location/add", kForm, "country=A;city=x"},
      {"broken escape in the query of a form", "/api/location/add?city=%zz", kForm, "country=A"},
      {"semicolon in the query without a body", "/api/location/add?country=A&x=1;y=2", {}, ""},
      {"unparsable Content-Type", "/api/location/add?country=A", {{"Content-Type", "text/plain; =x"}}, ""},
      {"empty JSON", "/api/location/add", kJson, ""},
      {"malformed JSON", "/api/location/add", kJson, R"({"country":"A")"},
      {"JSON array", "/api/location/add", kJson, R"([{"country":"A"}])"},
      {"JSON number for a text", "/api/location/add", kJson, R"({"country":1})"},
      {"multipart without its final delimiter", "/api/location/add", kMultipart,
       "--b0undary\r\nContent-Disposition: form-data; name=\"country\"\r\n\r\nA\r\n"},
      {"multipart without a boundary",
       "/api/location/add",
       {{"Content-Type", "multipart/form-data"}},
       multipartBody({{"country", "A"}})},
      {"modify: bad arguments come before a bad identifier", "/api/location/modify/abc", kForm, "country=%zz"},
  };
  for (const Case& c : cases) {
    const HttpResponse r = post(c.target, c.body, c.headers);
    EXPECT_EQ(r.status, 400) << c.what;
    EXPECT_EQ(r.body, R"({"error":"missing arguments"})") << c.what;
  }
  EXPECT_EQ(rows("location"), before);
  // With arguments that decode, the same target answers "missing id". So the last case above shows
  // arguments are checked before the identifier.
  EXPECT_EQ(post("/api/location/modify/abc", "country=A", kForm).body, R"({"error":"missing id"})");
}

// A listing drops the query pairs it cannot decode and still filters by the others.
TEST_F(BindingTest, ListingsApplyTheWellFormedPairsOfTheirQuery) {
  const int64_t first = addLocation("country=Listland&city=L1");
  addLocation("country=Listland&city=L2");
  // The cities found, sorted; "null" for the absent list.
  const auto cities = [](const std::string& target, const std::string& body = "", const Headers& headers = {}) {
    const HttpResponse r = request(service_->port(), "GET", target, body, headers);
    const boost::json::value listing = r.json();
    const auto& list = listing.at("locations");
    if (list.is_null()) return std::vector<std::string>{"null"};
    std::vector<std::string> found;
    for (const auto& l : list.as_array()) found.emplace_back(l.at("city").as_string());
    std::sort(found.begin(), found.end());
    return found;
  };
  using Cities = std::vector<std::string>;
  struct Case {
    std::string target;
    Cities expected;
  } cases[] = {
      {"/api/location/get?country=Listland", {"L1", "L2"}},
      {"/api/location/get?city=L1&country=Listland", {"L1"}},
      {"/api/location/get?country=Listland&x=%zz&city=L2", {"L2"}},
      {"/api/location/get?country=Listland&x=1;y=2&city=L2", {"L2"}},
      {"/api/location/get?country=Listland&id=abc", {"L1", "L2"}},
      {"/api/location/get?country=Listland&id=" + std::to_string(first), {"L1"}},
      {"/api/location/get?country=Listland&id=%2B0" + std::to_string(first), {"L1"}},
      {"/api/location/get?country=Listland&id=", {"null"}},
      {"/api/location/get?country=Nowhere", {"null"}},
  };
  for (const Case& c : cases) EXPECT_EQ(cities(c.target), c.expected) << c.target;
  EXPECT_EQ(get("/api/location/get?id=").body, R"({"locations":null})");
  // The multipart city fills the key the query lacks; the multipart country does not replace the
  // query's Listland.
  EXPECT_EQ(
      cities("/api/location/get?country=Listland", multipartBody({{"country", "Other"}, {"city", "L1"}}), kMultipart),
      Cities{"L1"})
      << "a GET's multipart fields count for keys that its query lacks";
  EXPECT_EQ(cities("/api/location/get?country=Listland", R"({"city":"L1"})", kJson), (Cities{"L1", "L2"}))
      << "a GET never reads a JSON body";
}

// Integers accept leading zeros and a plus sign, but no fraction, hex prefix, blank or overflow.
// Dates need a full time with a zone.
TEST_F(BindingTest, IntegersAndDatesConvertStrictly) {
  const int64_t base = addLocation("country=Teamland&city=T");
  const std::string id = std::to_string(base);
  struct Case {
    std::string base, foundation;
    std::string error;   // empty: the team is added
    std::string stored;  // its foundation as listed
  } cases[] = {
      {"0" + id, "2001-05-04T00:00:00Z", "", "2001-05-04T00:00:00Z"},
      {"%2B" + id, "2001-05-04T00:00:00%2B02:00", "", "2001-05-03T00:00:00Z"},
      {id + ".0", "2001-05-04T00:00:00Z", "missing arguments", ""},
      {"0x" + id, "2001-05-04T00:00:00Z", "missing arguments", ""},
      {"%20" + id, "2001-05-04T00:00:00Z", "missing arguments", ""},
      {id + "%20", "2001-05-04T00:00:00Z", "missing arguments", ""},
      {"9223372036854775808", "2001-05-04T00:00:00Z", "missing arguments", ""},
      {"9223372036854775807", "2001-05-04T00:00:00Z", "invalid location id", ""},
      {"", "2001-05-04T00:00:00Z", "invalid location id", ""},  // binds 0, which names no location
      {id, "2001-05-04", "missing arguments", ""},
      {id, "2001-05-04T00:00:00", "missing arguments", ""},
      {id, "", "invalid location id", ""},  // the zero date, which the database refuses
  };
  for (const Case& c : cases) {
    const std::string what = "base=" + c.base + " foundation=" + c.foundation;
    const long long before = rows("team");
    // The base and foundation texts are pasted into the form body, so %2B and %20 in them arrive
    // as '+' and a blank.
    const HttpResponse r = post("/api/team/add", "name=Binders&base=" + c.base + "&foundation=" + c.foundation, kForm);
    if (!c.error.empty()) {
      EXPECT_EQ(r.status, 400) << what;
      EXPECT_EQ(r.body, errorBody(c.error)) << what;
      EXPECT_EQ(rows("team"), before) << what;
      continue;
    }
    ASSERT_EQ(r.status, 200) << what << ": " << r.body;
    const HttpResponse listed = get("/api/team/get?id=" + std::to_string(r.json().at("id").as_int64()));
    const boost::json::value teams = listed.json();
    const auto& team = teams.at("teams").at(0);
    EXPECT_EQ(team.at("base").at("id").as_int64(), base) << what;
    EXPECT_EQ(team.at("foundation").as_string(), c.stored) << what;
  }
}

// In JSON a field must have its own kind: the base a JSON integer, the foundation an RFC 3339
// string. Member names match in any letter case.
TEST_F(BindingTest, JsonIntegersAndDatesNeedTheirOwnKinds) {
  const int64_t base = addLocation("country=Jsonland&city=J");
  const std::string id = std::to_string(base);
  struct Case {
    std::string body;
    int status;
  } cases[] = {
      {R"({"Name":"J","Base":)" + id + R"(,"Foundation":"2001-05-04T00:00:00Z"})", 200},
      {R"({"name":"J","base":)" + id + R"(.0,"foundation":"2001-05-04T00:00:00Z"})", 400},
      {R"({"name":"J","base":")" + id + R"(","foundation":"2001-05-04T00:00:00Z"})", 400},
      {R"({"name":"J","base":)" + id + R"(,"foundation":"2001-05-04"})", 400},
      {R"({"name":"J","base":)" + id + R"(,"foundation":20010504})", 400},
  };
  for (const Case& c : cases) {
    const HttpResponse r = post("/api/team/add", c.body, kJson);
    EXPECT_EQ(r.status, c.status) << c.body << ": " << r.body;
    // Every refused body answers the same "missing arguments" error.
    if (c.status == 400) {
      EXPECT_EQ(r.body, R"({"error":"missing arguments"})") << c.body;
    }
  }
}

}  // namespace
