// Locations over HTTP against the real service and a real database: the four
// routes, the duplicate check, the references that keep a location in place,
// the listing's filters and how texts travel in and out.
// The session check, the answers of a change and the empty listing, which
// every kind of record shares, are checked in change_routes_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "league.hpp"

using namespace support;

namespace {

// Shared fixture for the location routes. Tests reach the service through list, add and post, and
// read the stored rows directly through sql_, so each answer can be compared with what the
// database really holds.
class Locations : public LeagueSuite {
 protected:
  // Runs once before the first test, so all tests share one service and one database; only SetUp
  // keeps them apart.
  static void SetUpTestSuite() { startLeague("locations", "surveyor"); }
  // Every test starts from empty league tables (the demo data included).
  void SetUp() override { clearLeague(); }

  // The query is appended as it stands, so it must be empty or begin with "?".
  HttpResponse list(const std::string& query = "") const { return get("/api/location/get" + query); }

  // All four fields are always sent, so an omitted argument reaches the service as an empty value,
  // not as a missing field.
  long long add(const std::string& country, const std::string& city = "", const std::string& street = "",
                const std::string& number = "") {
    const HttpResponse r = post("/api/location/add",
                                formOf({{"country", country}, {"city", city}, {"street", street}, {"number", number}}));
    // A failed add is recorded but does not stop the test; the body is printed to show the
    // service's error.
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().at("id").as_int64();
  }

  // The identifiers a listing answers, sorted: the store adds no order.
  std::vector<long long> listedIds(const std::string& query) const {
    const HttpResponse r = list(query);
    EXPECT_EQ(r.status, 200) << query;
    // Tests write expected identifiers in the order they were added, which matches these sorted
    // lists only while each add gets a larger identifier than the one before.
    return sortedIdsOf(r, "locations");
  }

  // Counts rows in the table itself, bypassing the service, so a refused add can be shown to have
  // written nothing.
  long long rows() { return sql_.number("select count(*) from `location`"); }
};

TEST_F(Locations, ListedAsAddedThenAsModifiedUntilRemoved) {
  const long long id = add("Spain", "Madrid", "Gran Via", "7b");
  const std::string byId = "?id=" + std::to_string(id);
  // The whole body is compared, so field order and the form of each value are fixed by
  // locationJson.
  EXPECT_EQ(list(byId).body, "{\"locations\":[" + locationJson(id, "Spain", "Madrid", "Gran Via", "7b") + "]}");

  // A plus in the form body stands for a space, so "Via+Appia" comes back as "Via Appia".
  ASSERT_EQ(
      post("/api/location/modify/" + std::to_string(id), "country=Italy&city=Rome&street=Via+Appia&number=1").status,
      200);
  EXPECT_EQ(list(byId).body, "{\"locations\":[" + locationJson(id, "Italy", "Rome", "Via Appia", "1") + "]}");

  ASSERT_EQ(post("/api/location/remove/" + std::to_string(id)).status, 200);
  // A second removal of the same identifier gets the same answer as an identifier that never
  // existed.
  const HttpResponse again = post("/api/location/remove/" + std::to_string(id));
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body, "{\"error\":\"invalid location id\"}");
}

// An absent field and an empty one count alike. In "all four empty", the first add sends no fields
// and the second only an empty country, yet they are duplicates. An empty country against "Spain"
// is not a duplicate.
TEST_F(Locations, EqualValuesAreRefusedAsDuplicates) {
  struct Case {
    const char* what;
    Fields first, second;
    bool duplicate;
  } cases[] = {
      {"all four values equal",
       {{"country", "Spain"}, {"city", "Madrid"}, {"street", "Gran Via"}, {"number", "1"}},
       {{"country", "Spain"}, {"city", "Madrid"}, {"street", "Gran Via"}, {"number", "1"}},
       true},
      {"country and city equal, street and number empty",
       {{"country", "Spain"}, {"city", "Madrid"}},
       {{"country", "Spain"}, {"city", "Madrid"}, {"street", ""}, {"number", ""}},
       true},
      {"all four empty", {}, {{"country", ""}}, true},
      {"empty country, the rest equal",
       {{"city", "Nowhere"}, {"street", "Main"}},
       {{"country", ""}, {"city", "Nowhere"}, {"street", "Main"}},
       true},
      {"numbers differ",
       {{"country", "Spain"}, {"city", "Madrid"}, {"street", "Gran Via"}, {"number", "1"}},
       {{"country", "Spain"}, {"city", "Madrid"}, {"street", "Gran Via"}, {"number", "2"}},
       false},
      {"one street empty, the other given",
       {{"country", "Spain"}, {"city", "Madrid"}},
       {{"country", "Spain"}, {"city", "Madrid"}, {"street", "Gran Via"}},
       false},
      {"empty country against a given one", {{"city", "Madrid"}}, {{"country", "Spain"}, {"city", "Madrid"}}, false},
  };
  for (const Case& c : cases) {
    // Calls SetUp by hand so each pair starts from empty tables; otherwise rows() would count
    // earlier cases, giving 2 instead of 1 in the second case.
    SetUp();
    ASSERT_EQ(post("/api/location/add", formOf(c.first)).status, 200) << c.what;
    const HttpResponse r = post("/api/location/add", formOf(c.second));
    if (c.duplicate) {
      EXPECT_EQ(r.status, 400) << c.what;
      EXPECT_EQ(r.body, "{\"error\":\"location already exists\"}") << c.what;
      // One row proves the refused second add wrote nothing.
      EXPECT_EQ(rows(), 1) << c.what;
    } else {
      EXPECT_EQ(r.status, 200) << c.what << ": " << r.body;
      EXPECT_EQ(rows(), 2) << c.what;
    }
  }
}

// The duplicate check applies only to adding: after the modify, two rows with equal values both
// remain and both match the filter.
TEST_F(Locations, ModifyMayMakeTwoLocationsEqual) {
  const long long first = add("Spain", "Madrid", "Gran Via", "1");
  const long long second = add("Spain", "Sevilla");
  const HttpResponse r =
      post("/api/location/modify/" + std::to_string(second), "country=Spain&city=Madrid&street=Gran+Via&number=1");
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(listedIds("?city=Madrid&street=Gran+Via"), (std::vector<long long>{first, second}));
  // Modifying a location to the values it already has succeeds as well.
  EXPECT_EQ(post("/api/location/modify/" + std::to_string(first), "country=Spain&city=Madrid&street=Gran+Via&number=1")
                .status,
            200);
}

TEST_F(Locations, IdentifiersThatNameNoLocationAreRefused) {
  const long long kept = add("Spain", "Madrid");
  // Zero, a negative number and an identifier 1000 above the only row all name no location.
  for (const std::string& id :
       std::vector<std::string>{std::string("0"), std::string("-1"), std::to_string(kept + 1000)}) {
    for (const std::string& route : std::vector<std::string>{"modify", "remove"}) {
      // Both routes get the same body, so each refusal comes from the identifier alone.
      const HttpResponse r = post("/api/location/" + route + "/" + id, "country=France");
      EXPECT_EQ(r.status, 400) << route << " " << id;
      EXPECT_EQ(r.body, "{\"error\":\"invalid location id\"}") << route << " " << id;
    }
  }
  // A path part that is not a number is answered as a missing identifier, not an invalid one.
  const HttpResponse r = post("/api/location/remove/abc");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "{\"error\":\"missing id\"}");
  // The kept location still lists with its first values, so none of the refused modifies set
  // France.
  EXPECT_EQ(list().body, "{\"locations\":[" + locationJson(kept, "Spain", "Madrid", "", "") + "]}");
}

TEST_F(Locations, ALocationInUseIsNotRemoved) {
  // Each case makes the location `used` referred to; `other` serves as the
  // base of the teams that a match needs.
  struct Case {
    const char* what;
    // The identifiers arrive as text and are spliced into the statements.
    std::function<void(Sql&, const std::string& used, const std::string& other)> refer;
  } cases[] = {
      {"a team's base",
       [](Sql& sql, const std::string& used, const std::string&) {
         sql.exec("insert into `team` (`name`, `base`, `foundation`) values ('T', " + used + ", '2000-01-01')");
       }},
      {"a match's venue",
       [](Sql& sql, const std::string& used, const std::string& other) {
         sql.exec("insert into `team` (`name`, `base`, `foundation`) values ('A', " + other +
                  ", '2000-01-01'), ('B', " + other + ", '2000-01-01')");
         // Both teams are based at the other location, and min and max pick the two team
         // identifiers, so only the match's venue refers to the used location.
         sql.exec("insert into `match` (`date`, `location`, `teamA`, `teamB`) select '2024-01-01', " + used +
                  ", min(`id`), max(`id`) from `team`");
       }},
  };
  for (const Case& c : cases) {
    SetUp();
    const long long used = add("Spain", "Madrid");
    // The second location is added after used in each case, so it exists before refer runs.
    c.refer(sql_, std::to_string(used), std::to_string(add("Spain", "Sevilla")));
    const HttpResponse r = post("/api/location/remove/" + std::to_string(used));
    EXPECT_EQ(r.status, 400) << c.what;
    EXPECT_EQ(r.body, "{\"error\":\"failed to remove location, possibly in use\"}") << c.what;
    // The location is still listed after the refusal.
    EXPECT_EQ(listedIds("?id=" + std::to_string(used)), std::vector<long long>{used}) << c.what;
  }
}

TEST_F(Locations, EmptyValuesAreStoredAsNullAndReadBackAsEmptyText) {
  const long long id = add("", "", "", "");
  // Only the country keeps an empty string; the other three empty values are stored as NULL, which
  // appears as nullopt.
  EXPECT_EQ(sql_.rows("select `country`, `city`, `street`, `number` from `location`"),
            (std::vector<Row>{{std::string(""), std::nullopt, std::nullopt, std::nullopt}}));
  // A row written directly, with NULL in city and number, checks the reading side apart from how
  // add stores values.
  sql_.exec("insert into `location` (`country`, `city`, `street`, `number`) values ('Spain', null, 'Gran Via', null)");
  // last_insert_id answers for this connection, so it gives the row just inserted.
  const long long direct = sql_.number("select last_insert_id()");
  EXPECT_EQ(list("?id=" + std::to_string(id)).body, "{\"locations\":[" + locationJson(id, "", "", "", "") + "]}");
  EXPECT_EQ(list("?id=" + std::to_string(direct)).body,
            "{\"locations\":[" + locationJson(direct, "Spain", "", "Gran Via", "") + "]}");
}

TEST_F(Locations, ListingFiltersCombineInTheirOwnOrder) {
  const long long madrid = add("Spain", "Madrid", "Gran Via", "1");
  const long long madrid2 = add("Spain", "Madrid", "Alcala", "2");
  const long long sevilla = add("Spain", "Sevilla");
  const long long rome = add("Italy", "Rome", "Gran Via", "1");
  const std::vector<long long> all{madrid, madrid2, sevilla, rome};
  // The expected lists show how each parameter is read. Empty text for country, city or street
  // applies no filter, while a single space does. An id of -1, or one that does not convert,
  // applies none, but 0 or an empty id filters on 0 and finds nothing. For example,
  // "?street=Gran+Via&number=1&country=Italy" leaves only rome: madrid shares the street and
  // number but not the country.
  struct Case {
    std::string query;
    std::vector<long long> ids;
  } cases[] = {
      {"", all},
      {"?country=Spain", {madrid, madrid2, sevilla}},
      {"?city=Madrid&country=Spain", {madrid, madrid2}},
      {"?street=Gran+Via", {madrid, rome}},
      {"?street=Gran+Via&number=1&country=Italy", {rome}},
      {"?number=2", {madrid2}},
      {"?country=Italy&city=Madrid", {}},
      {"?id=" + std::to_string(sevilla), {sevilla}},
      {"?id=" + std::to_string(sevilla) + "&country=Italy", {}},
      {"?id=-1", all},
      {"?id=0", {}},
      {"?id=", {}},      // present but empty: a filter on 0
      {"?id=abc", all},  // does not convert: no filter
      {"?country=&city=", all},
      {"?street=", all},
      {"?city=Madrid&x=%zz", {madrid, madrid2}},  // the malformed pair is skipped, the rest applies
      {"?country=%20", {}},                       // a space is a filter like any other text
  };
  // Every case runs against the same four rows; no case changes them.
  for (const Case& c : cases) EXPECT_EQ(listedIds(c.query), c.ids) << c.query;
}

TEST_F(Locations, TextsAreStoredVerbatimAndEscapedInJson) {
  // The text holds quotes, semicolons and SQL words, so reading it back unchanged shows it never
  // became part of a statement.
  const std::string hostile = "x'); drop table location; --";
  // Through the C++ escapes, the stored text is C:\path\"quoted" ; with two backslashes and two
  // double quotes.
  const std::string backslashes = "C:\\path\\\"quoted\" ;";
  const long long id = add("Tom & Jerry <land>", hostile, backslashes, "1;2");
  EXPECT_EQ(sql_.rows("select `country`, `city`, `street`, `number` from `location`"),
            (std::vector<Row>{{std::string("Tom & Jerry <land>"), hostile, backslashes, std::string("1;2")}}));
  EXPECT_EQ(list().body, "{\"locations\":[{\"id\":" + std::to_string(id) +
                             ",\"country\":\"Tom \\u0026 Jerry \\u003cland\\u003e\",\"city\":\"x'); drop table "
                             "location; --\",\"street\":\"C:\\\\path\\\\\\\"quoted\\\" ;\",\"number\":\"1;2\"}]}");
  // The values also work as filters, bound and never part of the statement.
  EXPECT_EQ(listedIds("?" + formOf({{"city", hostile}, {"street", backslashes}})), std::vector<long long>{id});
  // And as the values of a duplicate check.
  EXPECT_EQ(
      post("/api/location/add",
           formOf({{"country", "Tom & Jerry <land>"}, {"city", hostile}, {"street", backslashes}, {"number", "1;2"}}))
          .body,
      "{\"error\":\"location already exists\"}");
}

TEST_F(Locations, AValueTheDatabaseRefuses) {
  // Too long for its column: adding answers the database's own text, while
  // modifying ends the request without a body and changes nothing.
  const std::string tooLong(300, 'a');
  const HttpResponse added = post("/api/location/add", formOf({{"country", tooLong}}));
  EXPECT_EQ(added.status, 400);
  // The message inside the body is the database's own, error number and state included.
  EXPECT_EQ(added.body, "{\"error\":\"Error 1406 (22001): Data too long for column 'country' at row 1\"}");
  // Zero rows: the refused add stored nothing.
  EXPECT_EQ(rows(), 0);

  // Added with only country and city, so the later listing expects empty street and number.
  const long long id = add("Spain", "Madrid");
  const HttpResponse modified = post("/api/location/modify/" + std::to_string(id), formOf({{"country", tooLong}}));
  EXPECT_EQ(modified.status, 500);
  EXPECT_EQ(modified.body, "");
  EXPECT_EQ(list().body, "{\"locations\":[" + locationJson(id, "Spain", "Madrid", "", "") + "]}");
}

}  // namespace
