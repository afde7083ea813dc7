#include "endpoints/special/special.hpp"

#include "database/special/special.hpp"

namespace endpoints::special {
namespace store = database::special;

void MatchesNext7Days(Context& c) { c.json(http::status::ok, listBody("matches", store::MatchesNext7Days())); }
void Top5YoungestPlayers(Context& c) { c.json(http::status::ok, listBody("players", store::Top5YoungestPlayers())); }
void TeamsStats(Context& c) { c.json(http::status::ok, listBody("stats", store::TeamStats())); }
void OldestTeam(Context& c) { c.json(http::status::ok, listBody("players", store::OldestTeam())); }

void PlayerByNationality(Context& c) {
  int64_t id = 0;
  if (!flows::boundId(c, id)) return;
  const auto [stats, err] = store::PlayerByNationality(id);
  if (err) return c.json(http::status::bad_request, errorBody(*err));
  c.json(http::status::ok, listBody("stats", stats));
}

}  // namespace endpoints::special
