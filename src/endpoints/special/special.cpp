/*
 * Answers the public statistics routes. Each handler runs one store query through
 * database::retrying and replies 200 with a JSON list under a key of its own. Only
 * PlayerByNationality reads an id, and only it turns a query error into 400.
 */
#include "endpoints/special/special.hpp"

#include "database/special/special.hpp"

namespace endpoints::special {
namespace store = database::special;

namespace {

// Query is called with no arguments, so it suits the four store functions that take none.
template <class Query>
void answerList(Context& c, std::string_view key, Query query) {
  c.json(http::status::ok, listBody(key, database::retrying(query)));
}

}  // namespace

void MatchesNext7Days(Context& c) { answerList(c, "matches", store::MatchesNext7Days); }
void Top5YoungestPlayers(Context& c) { answerList(c, "players", store::Top5YoungestPlayers); }
void TeamsStats(Context& c) { answerList(c, "stats", store::TeamStats); }
void OldestTeam(Context& c) { answerList(c, "players", store::OldestTeam); }

void PlayerByNationality(Context& c) {
  int64_t id = 0;
  // A false result ends the handler; the query runs only with a bound id.
  if (!flows::boundId(c, id)) return;
  const auto [stats, err] = database::retrying([&] { return store::PlayerByNationality(id); });
  // A database error is answered as 400 with its text.
  if (err) return c.json(http::status::bad_request, errorBody(*err));
  c.json(http::status::ok, listBody("stats", stats));
}

}  // namespace endpoints::special
