// Matches over HTTP against the real service and a real database: adding,
// modifying and removing with their refusals, and the listing with its goal
// summary, nested records and filters.
// The session check, the answers of a change and the empty listing, which
// every kind of record shares, are checked in change_routes_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "league.hpp"

using namespace support;

namespace {

// The fixture, as the listing must show it. The second location has only a
// country: its other texts are stored as NULL and read back as empty text.
const std::string kLondon = locationJson(1, "England", "London", "Road", "7");
const std::string kSpain = locationJson(2, "Spain", "", "", "");
const std::string kLions = teamJson(1, "Lions", kLondon, "1900-01-02T00:00:00Z");
const std::string kBees = teamJson(2, "Bees", kSpain, "1899-11-29T00:00:00Z");
const std::string kOwls = teamJson(3, "Owls", kLondon, "1950-05-05T00:00:00Z");

class MatchesTest : public LeagueSuite {
 protected:
  static void SetUpTestSuite() { startLeague("matches", "matches"); }

  void SetUp() override {
    clearLeague();
    for (const char* statement : {
             "insert into `location` values (1, 'England', 'London', 'Road', '7'), (2, 'Spain', null, null, null)",
             "insert into `team` values (1, 'Lions', 1, '1900-01-02'), (2, 'Bees', 2, '1899-11-29'),"
             " (3, 'Owls', 1, '1950-05-05')",
             "insert into `player` values (1, 'Ann', 'English', '1990-01-02', 'forward', 1)",
             "insert into `match` values (1, '2023-11-05', 2, 1, 2), (2, '2023-11-05', 1, 2, 3),"
             " (3, '2023-11-06', 1, 3, 1)",
             // Match 1: team B scores 3, team A 1. Match 2: team A scores 3,
             // team B 1, and two goals count for a team that does not play.
             // Match 3 has no scores.
             "insert into `score` (`player`, `team`, `match`) values (1, 2, 1), (1, 2, 1), (1, 2, 1), (1, 1, 1),"
             " (1, 2, 2), (1, 2, 2), (1, 2, 2), (1, 3, 2), (1, 1, 2), (1, 1, 2)",
         })
      sql_.exec(statement);
  }

  std::vector<Row> matchRows() { return sql_.rows("select * from `match` order by `id`"); }
};

TEST_F(MatchesTest, ListingShowsGoalsLocationAndBothTeamsWithTheirBases) {
  const HttpResponse r = get("/api/match/get");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"matches":[)" + matchJson(1, 3, 1, "2023-11-05T00:00:00Z", kSpain, kLions, kBees) + "," +
                        matchJson(2, 3, 1, "2023-11-05T00:00:00Z", kLondon, kBees, kOwls) + "," +
                        matchJson(3, 0, 0, "2023-11-06T00:00:00Z", kLondon, kOwls, kLions) + "]}");
}

TEST_F(MatchesTest, FiltersSelectByIdentifierDateLocationAndEachSide) {
  const struct {
    const char* query;
    std::vector<long long> ids;
  } cases[] = {
      {"", {1, 2, 3}},
      {"?id=2", {2}},
      {"?id=0", {}},
      {"?id=-1", {1, 2, 3}},
      {"?date=2023-11-05T00:00:00Z", {1, 2}},
      {"?date=2023-11-05T00:00:00.000Z", {1, 2}},
      {"?date=2023-11-05T00:00:00.5Z", {}},
      // The same instant written with an offset is still midnight UTC.
      {"?date=2023-11-05T01:00:00%2B01:00", {1, 2}},
      // Midnight in another zone is not midnight UTC: no stored day equals it.
      {"?date=2023-11-05T00:00:00%2B01:00", {}},
      {"?date=2023-11-05T18:30:00Z", {}},
      // An empty date is the zero date, which no match has.
      {"?date=", {}},
      {"?base=1", {2, 3}},
      {"?base=0", {}},
      {"?team_a=1", {1}},
      {"?team_b=1", {3}},
      {"?team_a=2&team_b=3", {2}},
      {"?date=2023-11-06T00:00:00Z&team_a=3&base=1", {3}},
      // A date that does not bind stops the binding before base and the
      // teams, but the identifier binds on its own.
      {"?date=2023-11-05&base=2", {1, 2, 3}},
      {"?date=2023-11-05&team_b=2&id=3", {3}},
      {"?team_a=x&team_b=1", {1, 2, 3}},
  };
  for (const auto& c : cases) {
    const HttpResponse r = get(std::string("/api/match/get") + c.query);
    EXPECT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(idsOf(r, "matches"), c.ids) << c.query << ": " << r.body;
  }
}

TEST_F(MatchesTest, AddedMatchIsStoredOnItsUtcDayAndListedWithoutGoals) {
  const HttpResponse r = post("/api/match/add", "date=2023-11-05T18:30:00Z&base=2&team_a=3&team_b=1");
  ASSERT_EQ(r.status, 200) << r.body;
  const long long id = sql_.number("select max(`id`) from `match`");
  EXPECT_EQ(r.body, R"({"id":)" + std::to_string(id) + "}");
  EXPECT_EQ(sql_.value("select concat_ws(',', `date`, `location`, `teamA`, `teamB`) from `match` where `id` = " +
                       std::to_string(id)),
            "2023-11-05,2,3,1");
  EXPECT_EQ(get("/api/match/get?id=" + std::to_string(id)).body,
            R"({"matches":[)" + matchJson(id, 0, 0, "2023-11-05T00:00:00Z", kSpain, kOwls, kLions) + "]}");

  // A day given with an offset lands on its UTC day.
  ASSERT_EQ(post("/api/match/add", "date=2023-11-08T00:30:00%2B02:00&base=1&team_a=1&team_b=2").status, 200);
  EXPECT_EQ(sql_.value("select `date` from `match` order by `id` desc limit 1"), "2023-11-07");

  // A JSON body names the fields, so there the location is "location".
  const HttpResponse json =
      post("/api/match/add", R"({"date":"2023-12-24T00:00:00Z","location":1,"teamA":2,"teamB":3,"base":2})", kJson);
  ASSERT_EQ(json.status, 200) << json.body;
  EXPECT_EQ(
      sql_.value("select concat_ws(',', `date`, `location`, `teamA`, `teamB`) from `match` order by `id` desc limit 1"),
      "2023-12-24,1,2,3");
}

TEST_F(MatchesTest, AListingDateTheDatabaseCannotBeSentAbortsThatRequestOnly) {
  const HttpResponse r = get("/api/match/get?date=0000-06-01T00:00:00Z");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(idsOf(get("/api/match/get"), "matches"), (std::vector<long long>{1, 2, 3}));
}

TEST_F(MatchesTest, ModifyReplacesDateLocationAndBothTeams) {
  for (int round = 0; round < 2; ++round) {  // writing the stored values again succeeds too
    const HttpResponse r = post("/api/match/modify/3", "date=2024-02-29T00:00:00Z&base=2&team_a=2&team_b=1");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"message":"successful modify"})");
  }
  EXPECT_EQ(sql_.value("select concat_ws(',', `date`, `location`, `teamA`, `teamB`) from `match` where `id` = 3"),
            "2024-02-29,2,2,1");
  EXPECT_EQ(sql_.number("select count(*) from `match`"), 3);
}

TEST_F(MatchesTest, AddAndModifyRefuseBadTeamsLocationsAndDatesAndChangeNothing) {
  const struct {
    const char* body;
    const char* error;
  } cases[] = {
      {"date=2024-01-01T00:00:00Z&base=1&team_a=1&team_b=1", "invalid team id"},
      {"date=2024-01-01T00:00:00Z&base=1&team_a=1&team_b=99", "invalid team id"},
      {"date=2024-01-01T00:00:00Z&base=1&team_b=2", "invalid team id"},
      {"date=2024-01-01T00:00:00Z&team_a=1&team_b=2", "invalid location id"},
      {"date=2024-01-01T00:00:00Z&location=1&team_a=1&team_b=2", "invalid location id"},
      {"date=2024-01-01T00:00:00Z&base=99&team_a=1&team_b=2", "invalid location id"},
      // Year 0 cannot be sent; the zero date of a missing value is refused.
      {"date=0000-06-01T00:00:00Z&base=1&team_a=1&team_b=2", "invalid location id"},
      {"base=1&team_a=1&team_b=2", "invalid location id"},
      {"date=2024-01-01&base=1&team_a=1&team_b=2", "missing arguments"},
  };
  const std::vector<Row> before = matchRows();
  for (const char* target : {"/api/match/add", "/api/match/modify/3"}) {
    for (const auto& c : cases) {
      const HttpResponse r = post(target, c.body);
      EXPECT_EQ(r.status, 400) << target << " " << c.body;
      EXPECT_EQ(r.body, errorBody(c.error)) << target << " " << c.body;
    }
  }
  EXPECT_EQ(matchRows(), before);
}

TEST_F(MatchesTest, ModifyAndRemoveOfAnUnknownMatchAreRefused) {
  const struct {
    const char* target;
    const char* error;
  } cases[] = {
      {"/api/match/modify/99", "invalid match id"}, {"/api/match/modify/0", "invalid match id"},
      {"/api/match/modify/abc", "missing id"},      {"/api/match/remove/99", "invalid match id"},
      {"/api/match/remove/-1", "invalid match id"}, {"/api/match/remove/1.0", "missing id"},
  };
  const std::vector<Row> before = matchRows();
  for (const auto& c : cases) {
    const HttpResponse r = post(c.target, "date=2024-01-01T00:00:00Z&base=1&team_a=1&team_b=2");
    EXPECT_EQ(r.status, 400) << c.target;
    EXPECT_EQ(r.body, errorBody(c.error)) << c.target;
  }
  EXPECT_EQ(matchRows(), before);
}

TEST_F(MatchesTest, RemoveDeletesTheMatchWithItsScoresOnce) {
  HttpResponse r = post("/api/match/remove/1", "");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"message":"successful remove"})");
  EXPECT_EQ(sql_.number("select count(*) from `match` where `id` = 1"), 0);
  EXPECT_EQ(sql_.number("select count(*) from `score` where `match` = 1"), 0);
  EXPECT_EQ(sql_.number("select count(*) from `score`"), 6) << "the other match keeps its scores";

  r = post("/api/match/remove/1", "");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"invalid match id"})");
}

TEST_F(MatchesTest, ARefusedDeletionKeepsTheMatchAndAllItsScores) {
  // A trigger stands in for the database refusing one of the two deletions.
  const struct {
    const char* table;
    const char* error;
  } cases[] = {
      {"score", "failed to remove scores"},
      {"match", "failed to remove match, possibly in use"},
  };
  for (const auto& c : cases) {
    sql_.exec(std::string("create trigger `refuse` before delete on `") + c.table +
              "` for each row signal sqlstate '45000' set message_text = 'refused'");
    const HttpResponse r = post("/api/match/remove/1", "");
    sql_.exec("drop trigger `refuse`");
    EXPECT_EQ(r.status, 400) << c.table;
    EXPECT_EQ(r.body, errorBody(c.error));
    EXPECT_EQ(sql_.number("select count(*) from `match` where `id` = 1"), 1) << c.table;
    EXPECT_EQ(sql_.number("select count(*) from `score` where `match` = 1"), 4) << c.table;
  }
}

}  // namespace
