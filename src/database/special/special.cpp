/*
 * Runs the fixed statistics scripts, each on its own leased connection and with no arguments. The
 * exception is the nationality count, which first checks that the team exists and then binds it as
 * the script's one argument.
 */
#include "database/special/special.hpp"

#include "database/database.hpp"
#include "database/store.hpp"

namespace database::special {
namespace {

template <class R>
std::vector<R> run(const std::string& name) {
  Lease lease = connect();
  return query<R>(lease, script(name), {});
}

}  // namespace

std::vector<match::Match> MatchesNext7Days() { return run<match::Match>("special/matches_next_week"); }
std::vector<player::Player> Top5YoungestPlayers() { return run<player::Player>("special/top5_youngest"); }
std::vector<TeamStat> TeamStats() { return run<TeamStat>("special/team_stats"); }
std::vector<player::Player> OldestTeam() { return run<player::Player>("special/oldest_team"); }

std::pair<std::vector<NationalityStat>, logging::Error> PlayerByNationality(int64_t team) {
  Lease lease = connect();
  // An unknown team returns an empty list with the error, and the query is not run.
  if (!exists(lease, team::kCountById, team)) return {{}, "invalid team id"};
  return {query<NationalityStat>(lease, script("special/players_by_nationality"), {team}), std::nullopt};
}

}  // namespace database::special
