// The five statistics routes over HTTP against the real service, on a small
// league whose right answers are worked out by hand. Match dates are relative
// to the database's current day, as the seven-day window is.
#include <gtest/gtest.h>

#include <boost/algorithm/string/predicate.hpp>
#include <string>

#include "league.hpp"

using namespace support;

namespace {

std::string stat(const std::string& team, int wins, int losses, int ties) {
  return R"({"team":)" + team + R"(,"wins":)" + std::to_string(wins) + R"(,"losses":)" + std::to_string(losses) +
         R"(,"ties":)" + std::to_string(ties) + "}";
}

const std::string kLondon = locationJson(1, "England", "London", "Road", "7");
const std::string kSpain = locationJson(2, "Spain", "", "", "");
const std::string kLions = teamJson(1, "Lions", kLondon, "1900-01-02T00:00:00Z");
// Owls and Bees were founded on the same day; the Owls were added first.
const std::string kOwls = teamJson(2, "Owls", kSpain, "1890-05-05T00:00:00Z");
const std::string kBees = teamJson(3, "Bees", kLondon, "1890-05-05T00:00:00Z");
const std::string kHawks = teamJson(4, "Hawks", kSpain, "1950-01-01T00:00:00Z");

// Every request here goes without a session cookie: the statistics are public.
class StatisticsTest : public LeagueSuite {
 protected:
  static void SetUpTestSuite() { startLeague("statistics"); }

  void SetUp() override {
    // The service's day is the UTC day; this session's must be the same.
    sql_.exec("set time_zone = '+00:00'");
    clearLeague();
    for (const char* statement : {
             "insert into `location` values (1, 'England', 'London', 'Road', '7'), (2, 'Spain', null, null, null)",
             "insert into `team` values (1, 'Lions', 1, '1900-01-02'), (2, 'Owls', 2, '1890-05-05'),"
             " (3, 'Bees', 1, '1890-05-05'), (4, 'Hawks', 2, '1950-01-01')",
             // Cid and Bob share a birth date; English is spelt two ways.
             "insert into `player` values (1, 'Ann', 'English', '2000-01-01', 'forward', 2),"
             " (2, 'Cid', 'english', '2003-03-03', 'keeper', 2), (3, 'Bob', 'Welsh', '2003-03-03', 'defender', 2),"
             " (4, 'Dan', 'Scottish', '2005-05-05', 'forward', null), (5, 'Eve', 'Irish', '1999-09-09', 'forward', 1),"
             " (6, 'Fay', 'Irish', '2001-01-01', 'keeper', 3), (7, 'Gus', 'Austrian', '1980-01-01', 'coach', 2),"
             " (8, 'Hal', '', '1970-01-01', 'coach', 3)",
             "insert into `match` values"
             " (1, curdate() - interval 1 day, 1, 1, 2),"   // Lions 2:1 Owls
             " (2, curdate(), 2, 2, 3),"                    // Owls 0:0 Bees, played today
             " (3, curdate() + interval 6 day, 1, 3, 1),"   // still to come, though it has a goal
             " (4, curdate() + interval 7 day, 1, 1, 3),"   // outside the window
             " (5, curdate() - interval 10 day, 2, 3, 1),"  // Bees 1:1 Lions, and one goal for the Owls
             " (6, curdate() - interval 3 day, 1, 1, 3)",   // Lions 0:2 Bees
             "insert into `score` (`player`, `team`, `match`) values (1, 1, 1), (1, 1, 1), (1, 2, 1), (1, 3, 3),"
             " (1, 3, 5), (1, 1, 5), (1, 2, 5), (1, 3, 6), (1, 3, 6)",
         })
      sql_.exec(statement);
  }

  // The database's day plus some days, as YYYY-MM-DD.
  std::string day(int offset) { return sql_.value("select curdate() + interval " + std::to_string(offset) + " day"); }
};

TEST_F(StatisticsTest, MatchesOfTodayAndTheSixDaysAfterWithoutGoals) {
  const std::string expected = R"({"matches":[)" + matchJson(2, 0, 0, day(0) + "T00:00:00Z", kSpain, kOwls, kBees) +
                               "," + matchJson(3, 0, 0, day(6) + "T00:00:00Z", kLondon, kBees, kLions) + "]}";
  const HttpResponse r = get("/api/matches");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, expected);
}

TEST_F(StatisticsTest, FiveYoungestByBirthDateThenLowerId) {
  const HttpResponse r = get("/api/top5_youngest");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"players":[)" + playerJson(4, "Dan", "Scottish", "2005-05-05T00:00:00Z", "forward", kNoTeam) +
                        "," + playerJson(2, "Cid", "english", "2003-03-03T00:00:00Z", "keeper", kOwls) + "," +
                        playerJson(3, "Bob", "Welsh", "2003-03-03T00:00:00Z", "defender", kOwls) + "," +
                        playerJson(6, "Fay", "Irish", "2001-01-01T00:00:00Z", "keeper", kBees) + "," +
                        playerJson(1, "Ann", "English", "2000-01-01T00:00:00Z", "forward", kOwls) + "]}");
}

TEST_F(StatisticsTest, TeamStatsCountPlayedMatchesOfEveryTeam) {
  // Lions: won match 1, tied 5, lost 6. Owls: lost 1, tied 2 (0:0). Bees:
  // tied 2 and 5, won 6; match 3 is still to come. Hawks: no match.
  const HttpResponse r = get("/api/teamstats");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"stats":[)" + stat(kLions, 1, 1, 1) + "," + stat(kOwls, 0, 1, 1) + "," + stat(kBees, 1, 0, 2) +
                        "," + stat(kHawks, 0, 0, 0) + "]}");
}

TEST_F(StatisticsTest, OldestTeamIsTheFirstFoundedAndOfThoseTheFirstAdded) {
  const HttpResponse r = get("/api/oldest_team");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"players":[)" + playerJson(1, "Ann", "English", "2000-01-01T00:00:00Z", "forward", kOwls) +
                        "," + playerJson(2, "Cid", "english", "2003-03-03T00:00:00Z", "keeper", kOwls) + "," +
                        playerJson(3, "Bob", "Welsh", "2003-03-03T00:00:00Z", "defender", kOwls) + "," +
                        playerJson(7, "Gus", "Austrian", "1980-01-01T00:00:00Z", "coach", kOwls) + "]}");
}

TEST_F(StatisticsTest, NationalitiesAreCountedWithoutRegardToCaseMostCommonFirst) {
  const HttpResponse r = get("/api/players_by_nationality/2");
  ASSERT_EQ(r.status, 200) << r.body;
  const boost::json::value body = r.json();
  const auto& stats = body.at("stats").as_array();
  ASSERT_EQ(stats.size(), 3u) << r.body;
  // Which spelling stands for the group is the database's pick.
  EXPECT_TRUE(boost::iequals(std::string(stats[0].at("nationality").as_string()), "english")) << r.body;
  const std::string rest = serialize(stats[1]) + "," + serialize(stats[2]);
  EXPECT_EQ(serialize(stats[0].at("count")), R"("2")");
  EXPECT_EQ(rest, R"({"nationality":"Austrian","count":"1"},{"nationality":"Welsh","count":"1"})");

  // An empty nationality is a group of its own, and sorts first among equals.
  EXPECT_EQ(get("/api/players_by_nationality/3").body,
            R"({"stats":[{"nationality":"","count":"1"},{"nationality":"Irish","count":"1"}]})");
}

TEST_F(StatisticsTest, NationalitiesOfATeamWithoutPlayersOrOfNoTeam) {
  const struct {
    const char* target;
    int status;
    const char* body;
  } cases[] = {
      {"/api/players_by_nationality/4", 200, R"({"stats":null})"},
      {"/api/players_by_nationality/99", 400, R"({"error":"invalid team id"})"},
      {"/api/players_by_nationality/0", 400, R"({"error":"invalid team id"})"},
      {"/api/players_by_nationality/-2", 400, R"({"error":"invalid team id"})"},
      {"/api/players_by_nationality/abc", 400, R"({"error":"missing id"})"},
      {"/api/players_by_nationality/2.0", 400, R"({"error":"missing id"})"},
  };
  for (const auto& c : cases) {
    const HttpResponse r = get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
  }
}

TEST_F(StatisticsTest, QueryParametersChangeNothing) {
  for (const char* route : {"/api/matches", "/api/top5_youngest", "/api/teamstats", "/api/oldest_team"}) {
    const HttpResponse plain = get(route);
    const HttpResponse filtered =
        get(std::string(route) + "?id=1&team=2&date=" + day(7) + "T00:00:00Z&team_a=3&player=4");
    EXPECT_EQ(filtered.status, 200) << route;
    EXPECT_EQ(filtered.body, plain.body) << route;
    EXPECT_NE(plain.body.find('['), std::string::npos) << route << " must have something to show";
  }
}

TEST_F(StatisticsTest, AnEmptyLeagueAnswersNullUnderEachKey) {
  clearLeague();
  const struct {
    const char* route;
    const char* body;
  } cases[] = {
      {"/api/matches", R"({"matches":null})"},
      {"/api/top5_youngest", R"({"players":null})"},
      {"/api/teamstats", R"({"stats":null})"},
      {"/api/oldest_team", R"({"players":null})"},
  };
  for (const auto& c : cases) {
    const HttpResponse r = get(c.route);
    EXPECT_EQ(r.status, 200) << c.route;
    EXPECT_EQ(r.body, c.body) << c.route;
  }
}

}  // namespace
