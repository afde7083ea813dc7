// Scores over HTTP against the real service and a real database: the checks
// of add, modify and remove in their order, refused changes, and the listing
// with its nested records and filters.
// The session check, the answers of a change and the empty listing, which
// every kind of record shares, are checked in change_routes_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "league.hpp"

using namespace support;

namespace {

// The fixture as the listing must show it. Inside a score a match never
// carries goals.
const std::string kLondon = locationJson(1, "England", "London", "Road", "7");
const std::string kSpain = locationJson(2, "Spain", "", "", "");
const std::string kLions = teamJson(1, "Lions", kLondon, "1900-01-02T00:00:00Z");
const std::string kBees = teamJson(2, "Bees", kSpain, "1899-11-29T00:00:00Z");
const std::string kOwls = teamJson(3, "Owls", kLondon, "1950-05-05T00:00:00Z");
const std::string kHawks = teamJson(4, "Hawks", kSpain, "1960-06-06T00:00:00Z");
const std::string kAnn = playerJson(1, "Ann", "English", "1990-01-02T00:00:00Z", "forward", kLions);
const std::string kBob = playerJson(2, "Bob", "Welsh", "1991-02-03T00:00:00Z", "keeper", kBees);
const std::string kCid = playerJson(3, "Cid", "Spanish", "1992-03-04T00:00:00Z", "defender", kNoTeam);
const std::string kFirst = matchJson(1, 0, 0, "2023-11-05T00:00:00Z", kSpain, kLions, kBees);
const std::string kSecond = matchJson(2, 0, 0, "2023-11-06T00:00:00Z", kLondon, kOwls, kHawks);

class ScoresTest : public LeagueSuite {
 protected:
  static void SetUpTestSuite() { startLeague("scores", "scores"); }

  void SetUp() override {
    clearLeague();
    for (const char* statement : {
             "insert into `location` values (1, 'England', 'London', 'Road', '7'), (2, 'Spain', null, null, null)",
             "insert into `team` values (1, 'Lions', 1, '1900-01-02'), (2, 'Bees', 2, '1899-11-29'),"
             " (3, 'Owls', 1, '1950-05-05'), (4, 'Hawks', 2, '1960-06-06')",
             "insert into `player` values (1, 'Ann', 'English', '1990-01-02', 'forward', 1),"
             " (2, 'Bob', 'Welsh', '1991-02-03', 'keeper', 2), (3, 'Cid', 'Spanish', '1992-03-04', 'defender', null)",
             "insert into `match` values (1, '2023-11-05', 2, 1, 2), (2, '2023-11-06', 1, 3, 4)",
             "insert into `score` values (1, 1, 1, 1), (2, 2, 2, 1), (3, 1, 1, 2), (4, 3, 3, 2)",
         })
      sql_.exec(statement);
  }

  std::vector<Row> scoreRows() { return sql_.rows("select * from `score` order by `id`"); }
};

TEST_F(ScoresTest, EachScoreNestsItsPlayerTeamAndMatchInFull) {
  const struct {
    int id;
    std::string body;
  } cases[] = {
      {1, scoreJson(1, kAnn, kLions, kFirst)},
      {2, scoreJson(2, kBob, kBees, kFirst)},
      {3, scoreJson(3, kAnn, kLions, kSecond)},
      // A scorer without a team shows a team of zero values.
      {4, scoreJson(4, kCid, kOwls, kSecond)},
  };
  for (const auto& c : cases) {
    const HttpResponse r = get("/api/score/get?id=" + std::to_string(c.id));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"scores":[)" + c.body + "]}") << c.id;
  }
}

TEST_F(ScoresTest, FiltersSelectByPlayerTeamAndMatchAndCombine) {
  const struct {
    const char* query;
    std::vector<long long> ids;
  } cases[] = {
      {"", {1, 2, 3, 4}},
      {"?player=1", {1, 3}},
      {"?team=2", {2}},
      {"?match=2", {3, 4}},
      {"?player=1&match=2", {3}},
      {"?team=1&match=1&player=1", {1}},
      {"?team=2&match=2", {}},
      {"?player=0", {}},
      {"?match=0", {}},
      {"?id=0", {}},
      {"?player=-1&team=-1", {1, 2, 3, 4}},
      // A player value that does not bind stops team and match, whatever
      // their place in the query; the identifier binds on its own.
      {"?player=abc&team=2&match=1", {1, 2, 3, 4}},
      {"?team=2&player=1.0", {1, 2, 3, 4}},
      {"?player=abc&team=2&id=4", {4}},
  };
  for (const auto& c : cases) {
    const HttpResponse r = get(std::string("/api/score/get") + c.query);
    EXPECT_EQ(r.status, 200) << c.query;
    // Sorted: the listing promises no order.
    EXPECT_EQ(sortedIdsOf(r, "scores"), c.ids) << c.query << ": " << r.body;
  }
}

TEST_F(ScoresTest, APlayerMayScoreForAnyTeamInAnyMatch) {
  // Ann plays for the Lions and scores for the Bees in a match of Owls and Hawks.
  const HttpResponse r = post("/api/score/add", "player=1&team=2&match=2");
  ASSERT_EQ(r.status, 200) << r.body;
  const long long id = sql_.number("select max(`id`) from `score`");
  EXPECT_EQ(r.body, R"({"id":)" + std::to_string(id) + "}");
  EXPECT_EQ(get("/api/score/get?id=" + std::to_string(id)).body,
            R"({"scores":[)" + scoreJson(id, kAnn, kBees, kSecond) + "]}");
}

TEST_F(ScoresTest, AddChecksPlayerThenTeamThenMatch) {
  const struct {
    const char* body;
    const char* error;
  } cases[] = {
      {"player=9&team=9&match=9", "invalid player id"},   {"team=1&match=1", "invalid player id"},
      {"player=1&team=9&match=9", "invalid team id"},     {"player=1&team=9&match=1", "invalid team id"},
      {"player=1&team=0&match=1", "invalid team id"},     {"player=1&team=1&match=9", "invalid match id"},
      {"player=abc&team=1&match=1", "missing arguments"},
  };
  const std::vector<Row> before = scoreRows();
  for (const auto& c : cases) {
    const HttpResponse r = post("/api/score/add", c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.body, errorBody(c.error)) << c.body;
  }
  EXPECT_EQ(scoreRows(), before);
}

TEST_F(ScoresTest, ModifyChecksTheScoreFirstThenItsReferences) {
  const struct {
    const char* target;
    const char* body;
    const char* error;
  } cases[] = {
      {"/api/score/modify/9", "player=9&team=9&match=9", "invalid score id"},
      {"/api/score/modify/0", "player=1&team=1&match=1", "invalid score id"},
      {"/api/score/modify/1", "player=9&team=9&match=9", "invalid player id"},
      {"/api/score/modify/1", "player=1&team=9&match=9", "invalid team id"},
      {"/api/score/modify/1", "player=1&team=1&match=9", "invalid match id"},
      {"/api/score/modify/1", "player=1&team=1", "invalid match id"},
      {"/api/score/modify/x", "player=1&team=1&match=1", "missing id"},
      {"/api/score/modify/x", "player=x", "missing arguments"},
  };
  const std::vector<Row> before = scoreRows();
  for (const auto& c : cases) {
    const HttpResponse r = post(c.target, c.body);
    EXPECT_EQ(r.status, 400) << c.target << " " << c.body;
    EXPECT_EQ(r.body, errorBody(c.error)) << c.target << " " << c.body;
  }
  EXPECT_EQ(scoreRows(), before);
}

TEST_F(ScoresTest, ModifyReplacesAllThreeReferences) {
  for (int round = 0; round < 2; ++round) {  // writing the stored values again succeeds too
    const HttpResponse r = post("/api/score/modify/1", "player=3&team=4&match=2");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"message":"successful modify"})");
  }
  EXPECT_EQ(get("/api/score/get?id=1").body, R"({"scores":[)" + scoreJson(1, kCid, kHawks, kSecond) + "]}");
}

TEST_F(ScoresTest, RemoveDeletesOnceAndOnlyThatScore) {
  HttpResponse r = post("/api/score/remove/2", "");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"message":"successful remove"})");
  EXPECT_EQ(sortedIdsOf(get("/api/score/get"), "scores"), (std::vector<long long>{1, 3, 4}));
  for (const char* target : {"/api/score/remove/2", "/api/score/remove/0", "/api/score/remove/-5"}) {
    r = post(target, "");
    EXPECT_EQ(r.status, 400) << target;
    EXPECT_EQ(r.body, errorBody("invalid score id")) << target;
  }
  EXPECT_EQ(sql_.number("select count(*) from `score`"), 3);
}

TEST_F(ScoresTest, ARefusedChangeAnswersItsMessageAndChangesNothing) {
  // A trigger stands in for the database refusing a change after the checks
  // passed. Add passes the database's own text on; the others have fixed ones.
  const struct {
    const char* event;
    const char* target;
    const char* body;
    const char* error;
  } cases[] = {
      {"insert", "/api/score/add", "player=2&team=2&match=2", "Error 1644 (45000): refused"},
      {"update", "/api/score/modify/1", "player=2&team=2&match=2", "invalid base id"},
      {"delete", "/api/score/remove/1", "", "failed to score location"},
  };
  const std::vector<Row> before = scoreRows();
  for (const auto& c : cases) {
    sql_.exec(std::string("create trigger `refuse` before ") + c.event +
              " on `score` for each row signal sqlstate '45000' set message_text = 'refused'");
    const HttpResponse r = post(c.target, c.body);
    sql_.exec("drop trigger `refuse`");
    EXPECT_EQ(r.status, 400) << c.event;
    EXPECT_EQ(r.body, errorBody(c.error)) << c.event;
  }
  EXPECT_EQ(scoreRows(), before);
}

}  // namespace
