// Teams over HTTP against the real service and a real database: the four
// routes, the base reference, foundation dates, the release of players on
// removal and what keeps a team in place, and the listing by team and base.
// The session check, the answers of a change and the empty listing, which
// every kind of record shares, are checked in change_routes_test.cpp.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "league.hpp"

using namespace support;

namespace {

// Fixture shared by the team tests. The league's service is started once per suite, while SetUp
// clears its tables before each test.
class Teams : public LeagueSuite {
 protected:
  static void SetUpTestSuite() { startLeague("teams", "coach"); }
  // Every test starts from empty league tables (the demo data included) and
  // two locations.
  void SetUp() override {
    clearLeague();
    // The location ids are read with last_insert_id on the same session, so no test depends on
    // fixed id values.
    sql_.exec(
        "insert into `location` (`country`, `city`, `street`, `number`) values ('Spain', 'Madrid', 'Gran Via', '1')");
    madrid_ = sql_.number("select last_insert_id()");
    sql_.exec("insert into `location` (`country`, `city`, `street`, `number`) values ('Italy', 'Rome', null, null)");
    rome_ = sql_.number("select last_insert_id()");
  }

  // The query is appended as given, so a non-empty one must begin with "?".
  HttpResponse list(const std::string& query = "") const { return get("/api/team/get" + query); }

  // Adds a team through the API. A refused add is reported through EXPECT, and the id is still
  // read from the answer. The foundation defaults to midnight UTC on 1900-01-01.
  long long add(const std::string& name, long long base, const std::string& foundation = "1900-01-01T00:00:00Z") {
    const HttpResponse r =
        post("/api/team/add", formOf({{"name", name}, {"base", std::to_string(base)}, {"foundation", foundation}}));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().at("id").as_int64();
  }
  // Puts a player on a team with direct SQL, bypassing the API. The name is spliced into the
  // statement, so it must not contain a quote.
  long long addPlayer(const std::string& name, long long team) {
    sql_.exec("insert into `player` (`name`, `nationality`, `birth_date`, `position`, `team`) values ('" + name +
              "', 'Spanish', '2000-01-01', 'forward', " + std::to_string(team) + ")");
    return sql_.number("select last_insert_id()");
  }
  std::string madridJson() const { return locationJson(madrid_, "Spain", "Madrid", "Gran Via", "1"); }
  // Rome is stored with a null street and number, which the listing shows as empty strings.
  std::string romeJson() const { return locationJson(rome_, "Italy", "Rome", "", ""); }

  // The identifiers a listing answers, sorted: the store adds no order.
  std::vector<long long> listedIds(const std::string& query) const {
    const HttpResponse r = list(query);
    EXPECT_EQ(r.status, 200) << query;
    return sortedIdsOf(r, "teams");
  }
  // The stored row of a team: name, base and foundation.
  std::vector<Row> stored(long long id) {
    // Column 0 is the name and column 2 the foundation, as the later checks read them.
    return sql_.rows("select `name`, `base`, `foundation` from `team` where `id` = " + std::to_string(id));
  }

  long long madrid_ = 0, rome_ = 0;
};

TEST_F(Teams, ListedAsAddedThenAsModifiedUntilRemoved) {
  const long long id = add("Meteors", madrid_, "1902-03-06T00:00:00Z");
  const std::string byId = "?id=" + std::to_string(id);
  // A single-team listing gives the base as a full location object, not as an id.
  EXPECT_EQ(list(byId).body, "{\"teams\":[" + teamJson(id, "Meteors", madridJson(), "1902-03-06T00:00:00Z") + "]}");

  ASSERT_EQ(post("/api/team/modify/" + std::to_string(id),
                 "name=Romans&base=" + std::to_string(rome_) + "&foundation=1927-07-22T00:00:00Z")
                .status,
            200);
  EXPECT_EQ(list(byId).body, "{\"teams\":[" + teamJson(id, "Romans", romeJson(), "1927-07-22T00:00:00Z") + "]}");

  // A second removal of the same id must be refused as an unknown team.
  ASSERT_EQ(post("/api/team/remove/" + std::to_string(id)).status, 200);
  const HttpResponse again = post("/api/team/remove/" + std::to_string(id));
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body, "{\"error\":\"invalid team id\"}");
}

// Each instant is converted to UTC and only the day is kept. For example, midnight at +02:00 is
// 22:00 UTC on 1899-12-31, and 23:30 at -01:00 is 00:30 UTC on 2001-05-05. Fractional seconds are
// accepted, and 9999-12-31 is the last day that can be stored.
TEST_F(Teams, TheFoundationIsStoredOnTheUtcDayOfItsInstant) {
  struct Case {
    const char* sent;
    const char* day;
  } cases[] = {
      {"1900-01-01T00:00:00Z", "1900-01-01"},      {"1900-01-01T00:00:00+02:00", "1899-12-31"},
      {"2001-05-04T23:30:00-01:00", "2001-05-05"}, {"2000-02-29T12:00:00.5Z", "2000-02-29"},
      {"9999-12-31T00:00:00Z", "9999-12-31"},
  };
  for (const Case& c : cases) {
    // The instant also serves as the team's name, so a failure message shows which case failed.
    const long long id = add(c.sent, madrid_, c.sent);
    EXPECT_EQ(stored(id).at(0).at(2), c.day) << c.sent;
    EXPECT_EQ(list("?id=" + std::to_string(id)).body,
              "{\"teams\":[" + teamJson(id, c.sent, madridJson(), std::string(c.day) + "T00:00:00Z") + "]}")
        << c.sent;
  }
}

// Every refusal that concerns a stored value gives the same "invalid location id" answer, whatever
// the fault. Only input that cannot be parsed, such as a date without a time or a base in letters,
// gives "missing arguments". The case "9999-12-31T23:00:00-02:00" is 01:00 UTC on 10000-01-01,
// which is past the last storable year.
TEST_F(Teams, AddsThatAreRefused) {
  struct Case {
    const char* what;
    Fields form;
    const char* error;
  } cases[] = {
      {"a base that names no location",
       {{"name", "X"}, {"base", "999999"}, {"foundation", "2000-01-01T00:00:00Z"}},
       "invalid location id"},
      {"base 0", {{"name", "X"}, {"base", "0"}, {"foundation", "2000-01-01T00:00:00Z"}}, "invalid location id"},
      {"no base", {{"name", "X"}, {"foundation", "2000-01-01T00:00:00Z"}}, "invalid location id"},
      {"no foundation (the zero date)", {{"name", "X"}, {"base", "{madrid}"}}, "invalid location id"},
      {"an empty foundation", {{"name", "X"}, {"base", "{madrid}"}, {"foundation", ""}}, "invalid location id"},
      {"a foundation in the year 0",
       {{"name", "X"}, {"base", "{madrid}"}, {"foundation", "0000-06-01T00:00:00Z"}},
       "invalid location id"},
      {"a foundation past the year 9999 in UTC",
       {{"name", "X"}, {"base", "{madrid}"}, {"foundation", "9999-12-31T23:00:00-02:00"}},
       "invalid location id"},
      {"a name too long for its column",
       {{"name", std::string(300, 'n')}, {"base", "{madrid}"}, {"foundation", "2000-01-01T00:00:00Z"}},
       "invalid location id"},
      {"a date without time", {{"name", "X"}, {"base", "{madrid}"}, {"foundation", "1900-01-01"}}, "missing arguments"},
      {"a base in letters",
       {{"name", "X"}, {"base", "one"}, {"foundation", "2000-01-01T00:00:00Z"}},
       "missing arguments"},
  };
  for (Case& c : cases) {
    // The Madrid id is known only after SetUp, so the "{madrid}" placeholder is replaced here.
    for (auto& [key, value] : c.form)
      if (value == "{madrid}") value = std::to_string(madrid_);
    const HttpResponse r = post("/api/team/add", formOf(c.form));
    EXPECT_EQ(r.status, 400) << c.what;
    EXPECT_EQ(r.body, errorBody(c.error)) << c.what;
  }
  // None of the refused adds may have stored a team.
  EXPECT_EQ(list().body, "{\"teams\":null}");
}

TEST_F(Teams, RefusedModifiesAndRemovesChangeNothing) {
  const long long id = add("Meteors", madrid_, "1902-03-06T00:00:00Z");
  const std::string good = "&base=" + std::to_string(rome_) + "&foundation=2000-01-01T00:00:00Z";
  struct Case {
    std::string target;
    std::string form;
    std::string error;
  } cases[] = {
      {"0", "name=X" + good, "invalid team id"},
      {"-1", "name=X" + good, "invalid team id"},
      {std::to_string(id + 1000), "name=X" + good, "invalid team id"},
      {std::to_string(id), "name=X&base=999999&foundation=2000-01-01T00:00:00Z", "invalid base id"},
      {std::to_string(id), "name=X&foundation=2000-01-01T00:00:00Z", "invalid base id"},
      {std::to_string(id), "name=X&base=" + std::to_string(rome_), "invalid base id"},
      {std::to_string(id), "name=X&base=" + std::to_string(rome_) + "&foundation=0000-06-01T00:00:00Z",
       "invalid base id"},
      {std::to_string(id), "name=X&base=" + std::to_string(rome_) + "&foundation=2000-01-01", "missing arguments"},
      {"abc", "name=X" + good, "missing id"},
      {"abc", "name=X&base=x", "missing arguments"},
  };
  for (const Case& c : cases) {
    const HttpResponse r = post("/api/team/modify/" + c.target, c.form);
    EXPECT_EQ(r.status, 400) << c.target << " " << c.form;
    EXPECT_EQ(r.body, errorBody(c.error)) << c.target << " " << c.form;
  }
  EXPECT_EQ(list().body, "{\"teams\":[" + teamJson(id, "Meteors", madridJson(), "1902-03-06T00:00:00Z") + "]}");
  // Removal refuses zero, negative and unknown ids in the same way.
  for (const std::string& target : std::vector<std::string>{"0", "-1", "999999"}) {
    const HttpResponse r = post("/api/team/remove/" + target);
    EXPECT_EQ(r.body, "{\"error\":\"invalid team id\"}") << target;
  }
}

TEST_F(Teams, RemovingATeamWithoutMatchesReleasesItsPlayers) {
  const long long gone = add("Meteors", madrid_);
  const long long stays = add("Romans", rome_);
  const long long p1 = addPlayer("Ann", gone), p2 = addPlayer("Bob", gone), p3 = addPlayer("Cid", stays);

  const HttpResponse r = post("/api/team/remove/" + std::to_string(gone));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"message\":\"successful remove\"}");
  EXPECT_EQ(listedIds(""), std::vector<long long>{stays});
  // The removed team's players keep their rows with a null team, while the other team's player is
  // left alone.
  EXPECT_EQ(sql_.rows("select `id`, `team` from `player` order by `id`"),
            (std::vector<Row>{{std::to_string(p1), std::nullopt},
                              {std::to_string(p2), std::nullopt},
                              {std::to_string(p3), std::to_string(stays)}}));
  // A released player is listed with a team of zero values.
  EXPECT_EQ(get("/api/player/get?id=" + std::to_string(p1)).body,
            "{\"players\":[{\"id\":" + std::to_string(p1) +
                ",\"name\":\"Ann\",\"nationality\":\"Spanish\",\"birthdate\":\"2000-01-01T00:00:00Z\","
                "\"position\":\"forward\",\"team\":" +
                kNoTeam + "}]}");
}

// A match that names the team, on either side, or a goal counted for it keeps the team in place. A
// goal is enough even when the team did not play that match.
TEST_F(Teams, ATeamInUseIsNotRemovedAndKeepsItsPlayers) {
  // Each case refers to the team `used` by a match or a goal; two other
  // teams are there to play.
  enum Which { kUsed, kOther, kThird };
  struct Case {
    const char* what;
    Which teamA, teamB;
    std::optional<Which> scoreTeam;
  } cases[] = {
      {"plays a match as the first team", kUsed, kOther, std::nullopt},
      {"plays a match as the second team", kOther, kUsed, std::nullopt},
      {"counts a goal of a match it did not play", kOther, kThird, kUsed},
  };
  for (const Case& c : cases) {
    // TEST_F runs SetUp only once, so each case calls it again to start from empty tables.
    SetUp();
    const long long ids[] = {add("Meteors", madrid_), add("Romans", rome_), add("Thirds", rome_)};
    const long long used = ids[kUsed];
    const long long player = addPlayer("Ann", used);
    sql_.exec("insert into `match` (`date`, `location`, `teamA`, `teamB`) values ('2024-01-01', " +
              std::to_string(madrid_) + ", " + std::to_string(ids[c.teamA]) + ", " + std::to_string(ids[c.teamB]) +
              ")");
    // last_insert_id() here is the match just inserted on this session, so the goal belongs to
    // that match.
    if (c.scoreTeam)
      sql_.exec("insert into `score` (`player`, `team`, `match`) values (" + std::to_string(player) + ", " +
                std::to_string(ids[*c.scoreTeam]) + ", last_insert_id())");

    const HttpResponse r = post("/api/team/remove/" + std::to_string(used));
    EXPECT_EQ(r.status, 400) << c.what;
    // The answer text is checked exactly as the service gives it.
    EXPECT_EQ(r.body, "{\"error\":\"failed to remove location, possibly in use\"}") << c.what;
    EXPECT_EQ(listedIds("?id=" + std::to_string(used)), std::vector<long long>{used}) << c.what;
    EXPECT_EQ(sql_.value("select `team` from `player` where `id` = " + std::to_string(player)), std::to_string(used))
        << c.what << ": a refused removal must leave the players on their team";
  }
}

// A third location shares Madrid's country and street, and two teams share a name, so each filter
// can be told apart.
TEST_F(Teams, ListingFiltersSelectByTeamAndBase) {
  sql_.exec(
      "insert into `location` (`country`, `city`, `street`, `number`) values ('Spain', 'Sevilla', 'Gran Via', '2')");
  const long long sevilla = sql_.number("select last_insert_id()");
  const long long meteors = add("Meteors", madrid_), bees = add("Bees", sevilla), romans = add("Romans", rome_),
                  twins = add("Meteors", rome_);
  const std::vector<long long> all{meteors, bees, romans, twins};
  struct Case {
    std::string query;
    std::vector<long long> ids;
  } cases[] = {
      {"", all},
      {"?name=Meteors", {meteors, twins}},
      {"?country=Spain", {meteors, bees}},
      {"?country=Italy&name=Meteors", {twins}},
      {"?name=Bees&country=Italy", {}},
      {"?city=Sevilla", {bees}},
      {"?street=Gran+Via", {meteors, bees}},
      {"?street=Gran+Via&number=2", {bees}},
      {"?city=Rome&street=", {romans, twins}},
      {"?id=" + std::to_string(romans), {romans}},
      {"?id=" + std::to_string(romans) + "&name=Meteors", {}},
      {"?id=-1", all},
      {"?id=0", {}},
      {"?id=", {}},      // present but empty: a filter on 0
      {"?id=abc", all},  // does not convert: no filter
      {"?name=&country=", all},
      {"?country=Spain&bad=%zz", {meteors, bees}},  // the malformed pair is skipped, the rest applies
  };
  // Expected ids are listed in the order the teams were added, which matches the sorted order
  // because each new id is higher.
  for (const Case& c : cases) EXPECT_EQ(listedIds(c.query), c.ids) << c.query;
}

TEST_F(Teams, AZeroDateStoredByOthersListsAsTheZeroDate) {
  // The service's own session refuses the zero date; a lenient one stores it.
  sql_.exec("set session sql_mode = ''");
  sql_.exec("insert into `team` (`name`, `base`, `foundation`) values ('Old', " + std::to_string(madrid_) +
            ", '0000-00-00')");
  const long long id = sql_.number("select last_insert_id()");
  // A stored zero date is listed as the first day of year 1 in UTC.
  EXPECT_EQ(list().body, "{\"teams\":[" + teamJson(id, "Old", madridJson(), "0001-01-01T00:00:00Z") + "]}");
}

TEST_F(Teams, NamesAreStoredVerbatimAndEscapedInJson) {
  // The name holds quotes, a backslash, SQL syntax and HTML characters.
  const std::string name = "Tom & Jerry <FC> x'); drop table team; -- \\ \"q\"";
  const long long id = add(name, madrid_);
  EXPECT_EQ(stored(id).at(0).at(0), name);
  EXPECT_EQ(list().body, "{\"teams\":[" +
                             teamJson(id, "Tom \\u0026 Jerry \\u003cFC\\u003e x'); drop table team; -- \\\\ \\\"q\\\"",
                                      madridJson(), "1900-01-01T00:00:00Z") +
                             "]}");
  // formOf percent-encodes the name, so a name filter finds the exact stored text.
  EXPECT_EQ(listedIds("?" + formOf({{"name", name}})), std::vector<long long>{id});
  // An empty name is a name like any other.
  const long long unnamed = add("", rome_);
  EXPECT_EQ(list("?id=" + std::to_string(unnamed)).body,
            "{\"teams\":[" + teamJson(unnamed, "", romeJson(), "1900-01-01T00:00:00Z") + "]}");
}

}  // namespace
