// Scores over HTTP against the real service and a real database: the checks
// of add, modify and remove in their order, refused changes, and the listing
// with its nested records and filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "support.hpp"

using namespace support;

namespace {

std::string location(int id, const std::string& country, const std::string& city, const std::string& street,
                     const std::string& number) {
  return R"({"id":)" + std::to_string(id) + R"(,"country":")" + country + R"(","city":")" + city +
         R"(","street":")" + street + R"(","number":")" + number + R"("})";
}

std::string team(int id, const std::string& name, const std::string& base, const std::string& foundation) {
  return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name + R"(","base":)" + base +
         R"(,"foundation":")" + foundation + R"("})";
}

std::string player(int id, const std::string& name, const std::string& nationality, const std::string& birth,
                   const std::string& position, const std::string& team) {
  return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name + R"(","nationality":")" + nationality +
         R"(","birthdate":")" + birth + R"(T00:00:00Z","position":")" + position + R"(","team":)" + team + "}";
}

// Inside a score a match never carries goals.
std::string match(int id, const std::string& date, const std::string& venue, const std::string& teamA,
                  const std::string& teamB) {
  return R"({"id":)" + std::to_string(id) + R"(,"winnerGoals":0,"loserGoals":0,"date":")" + date +
         R"(T00:00:00Z","location":)" + venue + R"(,"teamA":)" + teamA + R"(,"teamB":)" + teamB + "}";
}

std::string score(long long id, const std::string& player, const std::string& team, const std::string& match) {
  return R"({"id":)" + std::to_string(id) + R"(,"player":)" + player + R"(,"team":)" + team + R"(,"match":)" +
         match + "}";
}

// The fixture as the listing must show it.
const std::string kLondon = location(1, "England", "London", "Road", "7");
const std::string kSpain = location(2, "Spain", "", "", "");
const std::string kLions = team(1, "Lions", kLondon, "1900-01-02T00:00:00Z");
const std::string kBees = team(2, "Bees", kSpain, "1899-11-29T00:00:00Z");
const std::string kOwls = team(3, "Owls", kLondon, "1950-05-05T00:00:00Z");
const std::string kHawks = team(4, "Hawks", kSpain, "1960-06-06T00:00:00Z");
const std::string kNoTeam = team(0, "", location(0, "", "", "", ""), "0001-01-01T00:00:00Z");
const std::string kAnn = player(1, "Ann", "English", "1990-01-02", "forward", kLions);
const std::string kBob = player(2, "Bob", "Welsh", "1991-02-03", "keeper", kBees);
const std::string kCid = player(3, "Cid", "Spanish", "1992-03-04", "defender", kNoTeam);
const std::string kFirst = match(1, "2023-11-05", kSpain, kLions, kBees);
const std::string kSecond = match(2, "2023-11-06", kLondon, kOwls, kHawks);

std::vector<long long> ids(const HttpResponse& r) {
  std::vector<long long> out;
  const boost::json::value body = r.json();
  const auto& list = body.at("scores");
  if (list.is_null()) return out;
  for (const auto& s : list.as_array()) out.push_back(s.at("id").as_int64());
  std::sort(out.begin(), out.end());  // the listing promises no order
  return out;
}

std::string error(const std::string& message) { return R"({"error":")" + message + R"("})"; }

class ScoresTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    database_ = freshDatabase("scores");
    service_ = std::make_unique<Service>(Service::Options{.database = database_});
    token_ = login(*service_, "scores");
  }
  static void TearDownTestSuite() { service_.reset(); }

  void SetUp() override {
    for (const char* statement : {
             "delete from `score`", "delete from `match`", "delete from `player`", "delete from `team`",
             "delete from `location`",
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
  HttpResponse post(const std::string& target, const std::string& body) {
    return service_->form(target, body, cookie(token_));
  }

  static inline std::string database_;
  static inline std::unique_ptr<Service> service_;
  static inline std::string token_;
  Sql sql_{database_};
};

TEST_F(ScoresTest, EachScoreNestsItsPlayerTeamAndMatchInFull) {
  const struct {
    int id;
    std::string body;
  } cases[] = {
      {1, score(1, kAnn, kLions, kFirst)},
      {2, score(2, kBob, kBees, kFirst)},
      {3, score(3, kAnn, kLions, kSecond)},
      // A scorer without a team shows a team of zero values.
      {4, score(4, kCid, kOwls, kSecond)},
  };
  for (const auto& c : cases) {
    const HttpResponse r = service_->get("/api/score/get?id=" + std::to_string(c.id));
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
    const HttpResponse r = service_->get(std::string("/api/score/get") + c.query);
    EXPECT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(ids(r), c.ids) << c.query << ": " << r.body;
  }
}

TEST_F(ScoresTest, AnEmptyListingIsNull) {
  sql_.exec("delete from `score`");
  EXPECT_EQ(service_->get("/api/score/get").body, R"({"scores":null})");
}

TEST_F(ScoresTest, APlayerMayScoreForAnyTeamInAnyMatch) {
  // Ann plays for the Lions and scores for the Bees in a match of Owls and Hawks.
  const HttpResponse r = post("/api/score/add", "player=1&team=2&match=2");
  ASSERT_EQ(r.status, 200) << r.body;
  const long long id = sql_.number("select max(`id`) from `score`");
  EXPECT_EQ(r.body, R"({"id":)" + std::to_string(id) + "}");
  EXPECT_EQ(service_->get("/api/score/get?id=" + std::to_string(id)).body,
            R"({"scores":[)" + score(id, kAnn, kBees, kSecond) + "]}");
}

TEST_F(ScoresTest, AddChecksPlayerThenTeamThenMatch) {
  const struct {
    const char* body;
    const char* error;
  } cases[] = {
      {"player=9&team=9&match=9", "invalid player id"},
      {"team=1&match=1", "invalid player id"},
      {"player=1&team=9&match=9", "invalid team id"},
      {"player=1&team=9&match=1", "invalid team id"},
      {"player=1&team=0&match=1", "invalid team id"},
      {"player=1&team=1&match=9", "invalid match id"},
      {"player=abc&team=1&match=1", "missing arguments"},
  };
  const std::vector<Row> before = scoreRows();
  for (const auto& c : cases) {
    const HttpResponse r = post("/api/score/add", c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.body, error(c.error)) << c.body;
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
    EXPECT_EQ(r.body, error(c.error)) << c.target << " " << c.body;
  }
  EXPECT_EQ(scoreRows(), before);
}

TEST_F(ScoresTest, ModifyReplacesAllThreeReferences) {
  for (int round = 0; round < 2; ++round) {  // writing the stored values again succeeds too
    const HttpResponse r = post("/api/score/modify/1", "player=3&team=4&match=2");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"message":"successful modify"})");
  }
  EXPECT_EQ(service_->get("/api/score/get?id=1").body,
            R"({"scores":[)" + score(1, kCid, kHawks, kSecond) + "]}");
}

TEST_F(ScoresTest, RemoveDeletesOnceAndOnlyThatScore) {
  HttpResponse r = post("/api/score/remove/2", "");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"message":"successful remove"})");
  EXPECT_EQ(ids(service_->get("/api/score/get")), (std::vector<long long>{1, 3, 4}));
  for (const char* target : {"/api/score/remove/2", "/api/score/remove/0", "/api/score/remove/-5"}) {
    r = post(target, "");
    EXPECT_EQ(r.status, 400) << target;
    EXPECT_EQ(r.body, error("invalid score id")) << target;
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
    EXPECT_EQ(r.body, error(c.error)) << c.event;
  }
  EXPECT_EQ(scoreRows(), before);
}

TEST_F(ScoresTest, ChangesNeedASession) {
  for (const char* target : {"/api/score/add", "/api/score/modify/1", "/api/score/remove/1"}) {
    const HttpResponse r = service_->form(target, "player=2&team=2&match=2");
    EXPECT_EQ(r.status, 401) << target;
    EXPECT_EQ(r.body, error("missing token")) << target;
  }
  EXPECT_EQ(sql_.number("select count(*) from `score`"), 4);
}

}  // namespace
