/*
 * Implements the match store, each operation on one connection from connect(). Team ids are
 * checked up front with one count query. The location reference is left to the database, so any
 * refused insert or update reads as a bad location. Removal deletes the match's scores and then
 * the match inside one transaction. The listing fills a script template with optional filters and
 * reads the goal columns as well.
 */
#include "database/match/match.hpp"

#include "database/database.hpp"
#include "database/store.hpp"

namespace database::match {
namespace {

// Both identifiers must name teams, and different ones.
bool teamsValid(Lease& lease, int64_t teamA, int64_t teamB) {
  // Equal team ids match one row, so the count is 1 and the check fails, as it does when either id
  // names no team.
  return count(lease, "select count(*) from `team` where `id` = ? or `id` = ?", {teamA, teamB}) == 2;
}

}  // namespace

records::Date noDate() { return records::fromCivil(0, 0, 0); }

Inserted AddMatch(records::Date date, int64_t location, int64_t teamA, int64_t teamB) {
  Lease lease = connect();
  if (!teamsValid(lease, teamA, teamB)) return {-1, "invalid team id"};
  // The database's reference to the location is the check.
  Inserted added = insert(lease, "insert into `match` (`date`, `location`, `teamA`, `teamB`) values (?, ?, ?, ?)",
                          {date, location, teamA, teamB});
  // Teams were already checked, so any insert failure is reported as the location.
  if (added.error) return {-1, "invalid location id"};
  return added;
}

logging::Error ModifyMatch(int64_t id, records::Date date, int64_t location, int64_t teamA, int64_t teamB) {
  Lease lease = connect();
  if (!teamsValid(lease, teamA, teamB)) return "invalid team id";
  // Teams are checked before the match id, so a request wrong in both reports the teams.
  if (!exists(lease, kCountById, id)) return "invalid match id";
  // Any refused update is answered as a bad location, the one reference not checked above.
  if (change(lease, "update `match` set `date` = ?, `location` = ?, `teamA` = ?, `teamB` = ? where `id` = ?",
             {date, location, teamA, teamB, id}))
    return "invalid location id";
  return std::nullopt;
}

logging::Error RemoveMatch(int64_t id) {
  Lease lease = connect();
  if (!exists(lease, kCountById, id)) return "invalid match id";
  // A refused delete of the match must keep its scores.
  Transaction transaction(lease);
  // Scores name the match, so they are deleted before it.
  if (change(lease, "delete from `score` where `match` = ?", {id})) return "failed to remove scores";
  if (change(lease, "delete from `match` where `id` = ?", {id})) return "failed to remove match, possibly in use";
  // A failed commit gets the same text as a refused delete.
  if (transaction.commit()) return "failed to remove match, possibly in use";
  return std::nullopt;
}

std::vector<Match> GetMatches(int64_t id, records::Date date, int64_t location, int64_t teamA, int64_t teamB) {
  Lease lease = connect();
  Filters filters;
  if (id != -1) filters.add("`match`.`id` = ?", id);
  if (date != noDate()) filters.add("`match`.`date` = ?", date);
  if (location != -1) filters.add("`match`.`location` = ?", location);
  if (teamA != -1) filters.add("`match`.`teamA` = ?", teamA);
  if (teamB != -1) filters.add("`match`.`teamB` = ?", teamB);
  // This listing's columns begin with the goals of both sides.
  static constexpr auto summary = fields(static_cast<const Match*>(nullptr));
  // The script already holds a condition, so each filter is joined with " and ". For example, id 3
  // and teamA 7 append " and `match`.`id` = ? and `match`.`teamA` = ?" with arguments {3, 7}.
  return query<Match>(lease, fillTemplate(script("match/get_matches_with_summary"), filters.andConditions()),
                      filters.arguments(), [](const Statement& row, Match& m) {
                        size_t column = 0;
                        // This reads with fields(), which includes WinnerGoals and LoserGoals,
                        // where nested matches use the goal-less columns(); nested records still
                        // read depth first.
                        records::forEach(summary, [&](const auto& f) { readColumns(row, column, m.*(f.member)); });
                      });
}

}  // namespace database::match
