// Players over HTTP against the real service and a real database: the four
// routes, the optional team and its reference, birth dates the database
// refuses, the goal that keeps a player in place, and the listing's filters.
// The session check, the answers of a change and the empty listing, which
// every kind of record shares, are checked in change_routes_test.cpp.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "league.hpp"

using namespace support;

namespace {

// Each test gets a fresh set of tables with two teams, plus helpers that post forms and build the
// JSON the service should answer.
class Players : public LeagueSuite {
 protected:
  // Runs once, before the first test of the suite, so clearing and seeding the tables falls to
  // SetUp.
  static void SetUpTestSuite() { startLeague("players", "scout"); }
  // Every test starts from empty league tables (the demo data included) and
  // two teams, one based where city, street and number are NULL.
  void SetUp() override {
    // The tables are emptied but identifiers are not assumed to restart, so each new row's id is
    // read back rather than written as a literal.
    clearLeague();
    sql_.exec(
        "insert into `location` (`country`, `city`, `street`, `number`) values ('Spain', 'Madrid', 'Gran Via', '1')");
    // last_insert_id() belongs to the connection, so reading it straight after the insert on the
    // same sql_ yields that location's id, which the team insert then uses as its base.
    madrid_ = sql_.number("select last_insert_id()");
    // Only the country is given, so romansJson expects city, street and number to be listed as
    // empty strings.
    sql_.exec("insert into `location` (`country`) values ('Italy')");
    italy_ = sql_.number("select last_insert_id()");
    sql_.exec("insert into `team` (`name`, `base`, `foundation`) values ('Meteors', " + std::to_string(madrid_) +
              ", '1902-03-06')");
    meteors_ = sql_.number("select last_insert_id()");
    sql_.exec("insert into `team` (`name`, `base`, `foundation`) values ('Romans', " + std::to_string(italy_) +
              ", '1927-07-22')");
    romans_ = sql_.number("select last_insert_id()");
  }

  // The query is appended as given, so callers include the leading "?".
  HttpResponse list(const std::string& query = "") const { return get("/api/player/get" + query); }

  // Posts a form; a team of 0 is what the service treats as no team, as the later tests show.
  long long add(const std::string& name, const std::string& nationality, const std::string& position, long long team,
                const std::string& birthdate = "2001-02-03T00:00:00Z") {
    const HttpResponse r = post("/api/player/add", formOf({{"name", name},
                                                           {"nationality", nationality},
                                                           {"birthdate", birthdate},
                                                           {"position", position},
                                                           {"team", std::to_string(team)}}));
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().at("id").as_int64();
  }
  // A foundation stored as a plain date is listed with midnight UTC appended, e.g. 1902-03-06
  // becomes 1902-03-06T00:00:00Z.
  std::string meteorsJson() const {
    return teamJson(meteors_, "Meteors", locationJson(madrid_, "Spain", "Madrid", "Gran Via", "1"),
                    "1902-03-06T00:00:00Z");
  }
  std::string romansJson() const {
    return teamJson(romans_, "Romans", locationJson(italy_, "Italy", "", "", ""), "1927-07-22T00:00:00Z");
  }
  // Filtering by id keeps the other players out of the body, so it can be compared whole with
  // listing(...).
  std::string listedBody(long long id) const { return list("?id=" + std::to_string(id)).body; }
  static std::string listing(const std::string& player) { return "{\"players\":[" + player + "]}"; }

  // The identifiers a listing answers, sorted: the store adds no order.
  std::vector<long long> listedIds(const std::string& query) const {
    const HttpResponse r = list(query);
    EXPECT_EQ(r.status, 200) << query;
    return sortedIdsOf(r, "players");
  }
  // Reads the columns straight from the database, bypassing the service; index 4 is `team`, which
  // is nullopt when NULL.
  std::vector<Row> stored(long long id) {
    return sql_.rows("select `name`, `nationality`, `birth_date`, `position`, `team` from `player` where `id` = " +
                     std::to_string(id));
  }

  // Zero only until SetUp fills them with the ids of the rows it inserted.
  long long madrid_ = 0, italy_ = 0, meteors_ = 0, romans_ = 0;
};

// A second remove of the same id is answered 400 "invalid player id", so removal reports an absent
// row rather than succeeding again.
TEST_F(Players, ListedAsAddedThenAsModifiedUntilRemoved) {
  const long long id = add("Ann Archer", "English", "forward", meteors_);
  EXPECT_EQ(listedBody(id),
            listing(playerJson(id, "Ann Archer", "English", "2001-02-03T00:00:00Z", "forward", meteorsJson())));

  // In form encoding "+" stands for a space, which is why the listing expects "Ann Bell".
  ASSERT_EQ(post("/api/player/modify/" + std::to_string(id),
                 "name=Ann+Bell&nationality=Welsh&birthdate=1999-12-31T00:00:00Z&position=keeper&team=" +
                     std::to_string(romans_))
                .status,
            200);
  EXPECT_EQ(listedBody(id),
            listing(playerJson(id, "Ann Bell", "Welsh", "1999-12-31T00:00:00Z", "keeper", romansJson())));

  ASSERT_EQ(post("/api/player/remove/" + std::to_string(id)).status, 200);
  const HttpResponse again = post("/api/player/remove/" + std::to_string(id));
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body, "{\"error\":\"invalid player id\"}");
}

// "NAME" and "BirthDate" still bind to name and birthdate, and team is a JSON number rather than a
// string.
TEST_F(Players, AJsonBodyBindsByFieldNameInAnyLetterCase) {
  const HttpResponse r = post("/api/player/add",
                              "{\"NAME\":\"Ann\",\"nationality\":\"English\",\"BirthDate\":\"2001-02-03T00:00:00Z\","
                              "\"position\":\"forward\",\"team\":" +
                                  std::to_string(meteors_) + "}",
                              kJson);
  ASSERT_EQ(r.status, 200) << r.body;
  const long long id = r.json().at("id").as_int64();
  EXPECT_EQ(listedBody(id),
            listing(playerJson(id, "Ann", "English", "2001-02-03T00:00:00Z", "forward", meteorsJson())));
}

// A missing key, 0 and an empty value all store NULL; an id that names no team, or a negative one,
// is refused as "wrong team"; a non-numeric value fails binding with "missing arguments".
TEST_F(Players, TheTeamIsOptionalAndMustNameATeam) {
  struct Case {
    const char* what;
    std::string team;  // the form's "team", or nothing
    std::optional<std::string> stored;
    std::string error;
  } cases[] = {
      {"no team key", "", std::nullopt, ""},
      {"team 0", "&team=0", std::nullopt, ""},
      {"an empty team", "&team=", std::nullopt, ""},
      {"a team", "&team=" + std::to_string(romans_), std::to_string(romans_), ""},
      {"a team that names none", "&team=999999", std::nullopt, "wrong team"},
      {"a negative team", "&team=-5", std::nullopt, "wrong team"},
      {"a team in letters", "&team=one", std::nullopt, "missing arguments"},
  };
  for (const Case& c : cases) {
    // Counted before each post so that a refused add can be shown to have left no row behind.
    const long long before = sql_.number("select count(*) from `player`");
    const HttpResponse r = post(
        "/api/player/add", "name=Ann&nationality=English&birthdate=2001-02-03T00:00:00Z&position=forward" + c.team);
    if (!c.error.empty()) {
      EXPECT_EQ(r.status, 400) << c.what;
      EXPECT_EQ(r.body, errorBody(c.error)) << c.what;
      EXPECT_EQ(sql_.number("select count(*) from `player`"), before) << c.what;
      continue;
    }
    ASSERT_EQ(r.status, 200) << c.what << ": " << r.body;
    const long long id = r.json().at("id").as_int64();
    // The stored team is the Romans' id as text for the one real team, and NULL for every accepted
    // case without one.
    EXPECT_EQ(stored(id).at(0).at(4), c.stored) << c.what;
    EXPECT_EQ(listedBody(id), listing(playerJson(id, "Ann", "English", "2001-02-03T00:00:00Z", "forward",
                                                 c.stored ? romansJson() : kNoTeam)))
        << c.what;
  }
}

// The zero date, an empty value and year 0 are refused under the "wrong team" message, while a
// date without a time fails binding; each case is tried on both add and modify.
TEST_F(Players, BirthDatesTheDatabaseRefusesAreAnsweredWrongTeam) {
  const long long id = add("Ann", "English", "forward", meteors_);
  const std::string before = listedBody(id);
  struct Case {
    const char* what;
    std::string birthdate;  // the form's pair, or nothing
    const char* error;
  } cases[] = {
      {"no birth date (the zero date)", "", "wrong team"},
      {"an empty birth date", "&birthdate=", "wrong team"},
      {"a birth date in the year 0", "&birthdate=0000-06-01T00:00:00Z", "wrong team"},
      {"a date without time", "&birthdate=2001-02-03", "missing arguments"},
  };
  for (const Case& c : cases) {
    // The form names a real team, so a "wrong team" answer here can only come from the birth date.
    const std::string form = "name=Bob&nationality=Welsh&position=keeper&team=" + std::to_string(romans_) + c.birthdate;
    for (const std::string& target :
         std::vector<std::string>{"/api/player/add", "/api/player/modify/" + std::to_string(id)}) {
      const HttpResponse r = post(target, form);
      EXPECT_EQ(r.status, 400) << c.what << " " << target;
      EXPECT_EQ(r.body, errorBody(c.error)) << c.what << " " << target;
    }
  }
  // Only the original player is listed and it is unchanged, so no refused add or modify wrote
  // anything.
  EXPECT_EQ(listedIds(""), std::vector<long long>{id});
  EXPECT_EQ(listedBody(id), before);
}

TEST_F(Players, ModifyingTheTeam) {
  const long long id = add("Ann", "English", "forward", meteors_);
  const std::string form = "name=Ann&nationality=English&birthdate=2001-02-03T00:00:00Z&position=forward";

  // Writing the values the player already has changes no row and succeeds.
  EXPECT_EQ(post("/api/player/modify/" + std::to_string(id), form + "&team=" + std::to_string(meteors_)).body,
            "{\"message\":\"successful modify\"}");

  // A team that names none is refused as adding refuses it, and changes nothing.
  const std::string before = listedBody(id);
  // Modify refuses these two values with the same message add uses, and the listing stays exactly
  // as before.
  for (const char* team : {"999999", "-5"}) {
    const HttpResponse r = post("/api/player/modify/" + std::to_string(id), form + "&team=" + team);
    EXPECT_EQ(r.status, 400) << team;
    EXPECT_EQ(r.body, "{\"error\":\"wrong team\"}") << team;
    EXPECT_EQ(listedBody(id), before) << team;
  }

  // Team 0, or no team at all, takes the player out of the team.
  for (const char* team : {"&team=0", ""}) {
    // The player is moved back to the Romans first, so each pass really takes a team away; without
    // this the second pass would start from no team and prove nothing.
    ASSERT_EQ(post("/api/player/modify/" + std::to_string(id), form + "&team=" + std::to_string(romans_)).status, 200);
    const HttpResponse r = post("/api/player/modify/" + std::to_string(id), form + team);
    EXPECT_EQ(r.status, 200) << team << ": " << r.body;
    EXPECT_EQ(stored(id).at(0).at(4), std::nullopt) << team;
    EXPECT_EQ(listedBody(id), listing(playerJson(id, "Ann", "English", "2001-02-03T00:00:00Z", "forward", kNoTeam)))
        << team;
  }
}

// The form lacks nationality, position and team, yet the answer still concerns the id.
TEST_F(Players, IdentifiersThatNameNoPlayerAreRefused) {
  const long long kept = add("Ann", "English", "forward", meteors_);
  const std::string form = "name=X&birthdate=2000-01-01T00:00:00Z";
  for (const std::string& id :
       std::vector<std::string>{std::string("0"), std::string("-1"), std::to_string(kept + 1000)}) {
    for (const std::string& route : std::vector<std::string>{"modify", "remove"}) {
      const HttpResponse r = post("/api/player/" + route + "/" + id, form);
      EXPECT_EQ(r.status, 400) << route << " " << id;
      EXPECT_EQ(r.body, "{\"error\":\"invalid player id\"}") << route << " " << id;
    }
  }
  // With the id "abc", a form field that fails to bind is answered "missing arguments", and only a
  // form that binds gets "missing id"; binding the form is therefore judged before the id.
  struct Case {
    const char* target;
    std::string form;
    const char* error;
  } malformed[] = {
      {"/api/player/modify/abc", form, "missing id"},
      {"/api/player/remove/abc", "", "missing id"},
      {"/api/player/modify/abc", "team=x", "missing arguments"},
      {"/api/player/modify/abc", "birthdate=2000-01-01", "missing arguments"},
  };
  for (const Case& c : malformed) {
    const HttpResponse r = post(c.target, c.form);
    EXPECT_EQ(r.status, 400) << c.target << " " << c.form;
    EXPECT_EQ(r.body, errorBody(c.error)) << c.target << " " << c.form;
  }
  // None of the refused calls touched the existing player.
  EXPECT_EQ(listedBody(kept),
            listing(playerJson(kept, "Ann", "English", "2001-02-03T00:00:00Z", "forward", meteorsJson())));
}

TEST_F(Players, APlayerWhoScoredIsNotRemoved) {
  const long long scorer = add("Ann", "English", "forward", meteors_);
  // The match date and ids are inserted directly, because the test needs only a score row that
  // points at the player.
  sql_.exec("insert into `match` (`date`, `location`, `teamA`, `teamB`) values ('2024-01-01', " +
            std::to_string(madrid_) + ", " + std::to_string(meteors_) + ", " + std::to_string(romans_) + ")");
  // Inside this insert, last_insert_id() still returns the match just inserted, so the score
  // points at that match.
  sql_.exec("insert into `score` (`player`, `team`, `match`) values (" + std::to_string(scorer) + ", " +
            std::to_string(meteors_) + ", last_insert_id())");
  const HttpResponse r = post("/api/player/remove/" + std::to_string(scorer));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "{\"error\":\"failed to remove player, possibly in use\"}");
  // The failed remove leaves the scorer listed.
  EXPECT_EQ(listedIds(""), std::vector<long long>{scorer});
}

TEST_F(Players, ListingFiltersCombineInTheirOwnOrder) {
  const long long ann = add("Ann", "English", "forward", meteors_);
  const long long bob = add("Bob", "Spanish", "keeper", meteors_);
  // Team 0 stores no team, so ann2 is the one player that no team filter can match.
  const long long ann2 = add("Ann", "Spanish", "keeper", 0);
  const long long cid = add("Cid", "English", "forward", romans_);
  const std::vector<long long> all{ann, bob, ann2, cid};
  const std::string meteors = std::to_string(meteors_);
  // A value that does not bind drops its filter (team=abc, id=abc list all), while an empty or
  // zero value filters to nothing. Team -1 lists everyone but -2 lists no one, and empty name,
  // nationality and position filter nothing.
  struct Case {
    std::string query;
    std::vector<long long> ids;
  } cases[] = {
      {"", all},
      {"?name=Ann", {ann, ann2}},
      {"?nationality=Spanish", {bob, ann2}},
      {"?position=forward", {ann, cid}},
      {"?team=" + meteors, {ann, bob}},
      {"?team=" + meteors + "&nationality=Spanish&position=keeper", {bob}},
      {"?position=keeper&name=Ann", {ann2}},
      {"?team=-1", all},
      {"?team=0", {}},  // a filter on 0, which no player without a team meets
      {"?team=-2", {}},
      {"?team=", {}},
      {"?team=abc", all},
      {"?id=" + std::to_string(cid), {cid}},
      {"?id=" + std::to_string(cid) + "&name=Ann", {}},
      {"?id=0", {}},
      {"?id=", {}},
      {"?id=abc", all},
      {"?name=&nationality=&position=", all},
      {"?birthdate=2001-02-03T00:00:00Z", all},  // binds, yet filters nothing
      {"?position=keeper&bad=%zz", {bob, ann2}},
      // A birth date that does not bind stops the binding there: position and
      // team after it are not applied, name, nationality and id are.
      {"?nationality=Spanish&birthdate=2001-02-03&position=forward", {bob, ann2}},
      {"?name=Ann&birthdate=bad&team=" + meteors, {ann, ann2}},
      {"?id=" + std::to_string(ann2) + "&birthdate=bad&position=forward", {ann2}},
  };
  // listedIds sorts the answer, so each case lists its ids in ascending order of insertion.
  for (const Case& c : cases) EXPECT_EQ(listedIds(c.query), c.ids) << c.query;
}

TEST_F(Players, TextsAreStoredVerbatimAndEscapedInJson) {
  // Both strings must come back unchanged, which shows they reach the database as values and not
  // as statement text.
  const std::string hostile = "x'); drop table player; --";
  const std::string marks = "Tom & Jerry <3> \\ \"q\"";
  const std::string position = "St\u00fcrmer;\u26bd";  // several UTF-8 bytes each, and a semicolon
  // 1900-01-01 at midnight +02:00 is 1899-12-31T22:00Z, and only the date of that is stored, so
  // the row holds 1899-12-31 and lists as 1899-12-31T00:00:00Z.
  const long long id = add(hostile, marks, position, 0, "1900-01-01T00:00:00+02:00");
  EXPECT_EQ(stored(id), (std::vector<Row>{{hostile, marks, std::string("1899-12-31"), position, std::nullopt}}));
  EXPECT_EQ(listedBody(id), listing(playerJson(id, hostile, "Tom \\u0026 Jerry \\u003c3\\u003e \\\\ \\\"q\\\"",
                                               "1899-12-31T00:00:00Z", position, kNoTeam)));
  // formOf encodes both texts for the query, and filtering on them finds exactly this player.
  EXPECT_EQ(listedIds("?" + formOf({{"name", hostile}, {"nationality", marks}})), std::vector<long long>{id});
}

}  // namespace
