/*
 * Implements the score store on one leased connection per operation. Adding and modifying check
 * the player, team and match ids with separate count queries before touching the score table, so
 * the error names the first missing reference. Modifying and removing first check that the score
 * itself exists. The listing appends optional equality filters to the get_scores script.
 */
#include "database/score/score.hpp"

#include "database/database.hpp"
#include "database/store.hpp"

namespace database::score {
namespace {

constexpr std::string_view kCountById = "select count(*) from `score` where `id` = ?";

// The checks of the three references, in order; the first failure's message.
logging::Error referencesValid(Lease& lease, int64_t player, int64_t team, int64_t match) {
  // The order of the checks decides the message: a request with all three ids wrong reports the
  // player.
  if (!exists(lease, player::kCountById, player)) return "invalid player id";
  if (!exists(lease, team::kCountById, team)) return "invalid team id";
  if (!exists(lease, match::kCountById, match)) return "invalid match id";
  return std::nullopt;
}

}  // namespace

Inserted AddScore(int64_t player, int64_t team, int64_t match) {
  Lease lease = connect();
  if (logging::Error err = referencesValid(lease, player, team, match)) return {-1, err};
  // Here the insert's own failure text is passed through as it is, while the other stores replace
  // it with their own message.
  return insert(lease, "insert into `score` (`player`, `team`, `match`) values (?, ?, ?)", {player, team, match});
}

logging::Error ModifyScore(int64_t id, int64_t player, int64_t team, int64_t match) {
  Lease lease = connect();
  if (!exists(lease, kCountById, id)) return "invalid score id";
  // The score id is checked first, so a missing score hides any bad references.
  if (logging::Error err = referencesValid(lease, player, team, match)) return err;
  // The messages of a refused score change read oddly ("base", "score
  // location") but are the ones clients know: kept as they are.
  if (change(lease, "update `score` set `player` = ?, `team` = ?, `match` = ? where `id` = ?",
             {player, team, match, id}))
    return "invalid base id";
  return std::nullopt;
}

logging::Error RemoveScore(int64_t id) {
  Lease lease = connect();
  if (!exists(lease, kCountById, id)) return "invalid score id";
  if (change(lease, "delete from `score` where `id` = ?", {id})) return "failed to score location";
  return std::nullopt;
}

std::vector<Score> GetScore(int64_t id, int64_t player, int64_t team, int64_t match) {
  Lease lease = connect();
  Filters filters;
  if (id != -1) filters.add("`score`.`id` = ?", id);
  if (player != -1) filters.add("`score`.`player` = ?", player);
  if (team != -1) filters.add("`score`.`team` = ?", team);
  if (match != -1) filters.add("`score`.`match` = ?", match);
  // Each argument other than -1 adds one condition; all -1 runs the script with no where clause
  // and lists every score.
  return query<Score>(lease, filters.where(script("score/get_scores")), filters.arguments());
}

}  // namespace database::score
