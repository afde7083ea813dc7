// What every route that changes records shares, checked once for each kind
// of record: no change without a live session, the bodies that answer a
// change, and the listing of an empty table. The service's own route listing
// decides which routes must be here, so a change route added later without
// its session check fails this suite by itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "league.hpp"

using namespace support;

namespace {

// One kind of record: its routes as the route listing names them, the table
// that holds it, the records its own refer to, and a valid body for adding
// one and another for changing it.
struct Resource {
  std::string add, modify, remove, listing;
  std::string key;  // the listing's plural
  std::string table;
  std::vector<std::string> needs;  // tables whose seed rows a record refers to
  std::string addBody, modifyBody;
};

// Rows that records of the other tables can refer to, each with identifier 1.
const std::map<std::string, std::string> kSeeds = {
    {"location", "insert into `location` values (1, 'England', 'London', 'Road', '7')"},
    {"team", "insert into `team` values (1, 'Lions', 1, '1900-01-02'), (2, 'Bees', 1, '1899-11-29')"},
    {"player", "insert into `player` values (1, 'Ann', 'English', '1990-01-02', 'forward', 1)"},
    {"match", "insert into `match` values (1, '2023-11-05', 1, 1, 2)"},
    {"score", "insert into `score` values (1, 1, 1, 1)"},
};

const std::vector<Resource> kResources = {
    {"/api/location/add",
     "/api/location/modify/:id",
     "/api/location/remove/:id",
     "/api/location/get",
     "locations",
     "location",
     {},
     "country=Norway&city=Oslo&street=Sognsveien&number=75",
     "country=Spain&city=Madrid&street=Gran+Via&number=7b"},
    {"/api/team/add",
     "/api/team/modify/:id",
     "/api/team/remove/:id",
     "/api/team/get",
     "teams",
     "team",
     {"location"},
     "name=Reds&base=1&foundation=1870-04-01T00:00:00Z",
     "name=Blues&base=1&foundation=1921-09-12T00:00:00Z"},
    {"/api/player/add",
     "/api/player/modify/:id",
     "/api/player/remove/:id",
     "/api/player/get",
     "players",
     "player",
     {"location", "team"},
     "name=Ada&nationality=Norwegian&birthdate=2009-03-14T00:00:00Z&position=forward&team=1",
     "name=Bo&nationality=Danish&birthdate=2010-07-01T00:00:00Z&position=keeper&team=2"},
    {"/api/match/add",
     "/api/match/modify/:id",
     "/api/match/remove/:id",
     "/api/match/get",
     "matches",
     "match",
     {"location", "team"},
     "date=2024-05-17T00:00:00Z&base=1&team_a=1&team_b=2",
     "date=2024-05-18T00:00:00Z&base=1&team_a=2&team_b=1"},
    {"/api/score/add",
     "/api/score/modify/:id",
     "/api/score/remove/:id",
     "/api/score/get",
     "scores",
     "score",
     {"location", "team", "player", "match"},
     "player=1&team=1&match=1",
     "player=1&team=2&match=1"},
};

// A route of the listing with its identifier filled in.
std::string target(const std::string& route, long long id) {
  std::string path = route;
  if (const size_t at = path.find(":id"); at != std::string::npos) path.replace(at, 3, std::to_string(id));
  return path;
}

class ChangeRoutes : public LeagueSuite {
 protected:
  static void SetUpTestSuite() {
    startLeague("change_routes", "keeper");
    // Two sessions that once were good: one ended by its logout, one by a
    // later login of its user (which gives the suite its own session).
    loggedOut_ = login(*service_, "leaver");
    ASSERT_EQ(service_->post("/api/auth/logout", "", cookie(loggedOut_)).status, 200);
    replaced_ = token_;
    token_ = login(*service_, "keeper");
  }

  // The tables `r` needs, seeded, and nothing else of the league.
  void prepare(const Resource& r, bool withOwnRecord = false) {
    clearLeague();
    for (const std::string& table : r.needs) sql_.exec(kSeeds.at(table));
    if (withOwnRecord) sql_.exec(kSeeds.at(r.table));
  }

  // Every row of the league, to see that a refused change changed nothing.
  std::vector<std::vector<Row>> league() {
    std::vector<std::vector<Row>> all;
    for (const char* table : {"location", "team", "player", "match", "score"})
      all.push_back(sql_.rows(std::string("select * from `") + table + "` order by `id`"));
    return all;
  }

  // A request without a live session.
  struct Refusal {
    const char* what;
    Headers headers;
    const char* error;
  };
  std::vector<Refusal> refusals() const {
    return {
        {"no cookie", {}, "missing token"},
        {"an empty token", {{"Cookie", "token="}}, "invalid token"},
        {"the token of a session that logged out", cookie(loggedOut_), "invalid token"},
        {"the token of a session a second login replaced", cookie(replaced_), "invalid token"},
    };
  }

  static inline std::string loggedOut_, replaced_;
};

TEST_F(ChangeRoutes, EveryChangeRouteOfTheServiceIsHereAndNeedsASession) {
  const HttpResponse listed = get("/api/endpoints");
  ASSERT_EQ(listed.status, 200);
  std::vector<std::string> here, served;
  for (const Resource& r : kResources)
    for (const std::string& path : {r.add, r.modify, r.remove}) here.push_back("POST " + path);
  const boost::json::value routes = listed.json();
  for (const boost::json::value& route : routes.as_array()) {
    const std::string path(route.at("path").as_string()), method(route.at("method").as_string());
    if (method == "GET") continue;
    if (path.rfind("/api/auth/", 0) != 0) served.push_back(method + " " + path);
    if (path == "/api/auth/login" || path == "/api/auth/register") continue;  // the ways to a session
    const HttpResponse r = request(service_->port(), method, target(path, 1), "", kForm);
    EXPECT_EQ(r.status, 401) << method << " " << path;
    EXPECT_EQ(r.body, errorBody("missing token")) << method << " " << path;
  }
  std::sort(here.begin(), here.end());
  std::sort(served.begin(), served.end());
  EXPECT_EQ(served, here) << "the routes that change records and the table of this suite differ";
}

TEST_F(ChangeRoutes, AnEmptyTableListsAsNull) {
  for (const Resource& r : kResources) {
    // The tables it refers to hold records; its own holds none.
    prepare(r);
    const HttpResponse listed = get(r.listing);
    EXPECT_EQ(listed.status, 200) << r.listing;
    EXPECT_EQ(listed.body, "{\"" + r.key + "\":null}") << r.listing;
  }
}

TEST_F(ChangeRoutes, WithoutALiveSessionNothingChanges) {
  for (const Resource& r : kResources) {
    prepare(r, true);
    const std::vector<std::vector<Row>> before = league();
    const std::pair<std::string, std::string> changes[] = {
        {r.add, r.addBody}, {target(r.modify, 1), r.modifyBody}, {target(r.remove, 1), ""}};
    for (const auto& [path, body] : changes) {
      for (const Refusal& refusal : refusals()) {
        Headers headers = refusal.headers;
        headers.insert(headers.end(), kForm.begin(), kForm.end());
        const HttpResponse answer = service_->post(path, body, headers);
        EXPECT_EQ(answer.status, 401) << path << " with " << refusal.what;
        EXPECT_EQ(answer.body, errorBody(refusal.error)) << path << " with " << refusal.what;
      }
    }
    EXPECT_EQ(league(), before) << r.table;
  }
}

TEST_F(ChangeRoutes, AddModifyAndRemoveAnswerTheirBodies) {
  for (const Resource& r : kResources) {
    prepare(r);
    const std::string ownRows = "select * from `" + r.table + "`";

    const HttpResponse added = post(r.add, r.addBody);
    ASSERT_EQ(added.status, 200) << r.add << ": " << added.body;
    EXPECT_EQ(added.header("Content-Type"), "application/json; charset=utf-8") << r.add;
    const long long id = sql_.number("select `id` from `" + r.table + "`");
    EXPECT_EQ(added.body, "{\"id\":" + std::to_string(id) + "}") << r.add;
    EXPECT_EQ(idsOf(get(r.listing + "?id=" + std::to_string(id)), r.key), std::vector<long long>{id}) << r.listing;

    const std::vector<Row> unmodified = sql_.rows(ownRows);
    const HttpResponse modified = post(target(r.modify, id), r.modifyBody);
    EXPECT_EQ(modified.status, 200) << r.modify << ": " << modified.body;
    EXPECT_EQ(modified.header("Content-Type"), "application/json; charset=utf-8") << r.modify;
    EXPECT_EQ(modified.body, "{\"message\":\"successful modify\"}") << r.modify;
    EXPECT_NE(sql_.rows(ownRows), unmodified) << r.modify << " answered success and changed nothing";

    const HttpResponse removed = post(target(r.remove, id));
    EXPECT_EQ(removed.status, 200) << r.remove << ": " << removed.body;
    EXPECT_EQ(removed.header("Content-Type"), "application/json; charset=utf-8") << r.remove;
    EXPECT_EQ(removed.body, "{\"message\":\"successful remove\"}") << r.remove;
    EXPECT_EQ(sql_.rows(ownRows), std::vector<Row>{}) << r.remove;
    EXPECT_EQ(get(r.listing).body, "{\"" + r.key + "\":null}") << r.listing;
  }
}

}  // namespace
