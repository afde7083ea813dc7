/*
 * Each call leases its own connection through connect() and reports failures as text for the
 * client. The write calls check that the team exists before writing, and RemoveTeam runs its two
 * statements inside one Transaction. GetTeams turns each given filter into a condition on the team
 * or its base location, then runs the stored "team/get_teams" script with those conditions.
 */
#include "database/team/team.hpp"

#include "database/database.hpp"
#include "database/store.hpp"

namespace database::team {

Inserted AddTeam(const std::string& name, int64_t base, records::Date foundation) {
  Lease lease = connect();
  Inserted added =
      insert(lease, "insert into `team` (`name`, `base`, `foundation`) values (?, ?, ?)", {name, base, foundation});
  // Any refused insert, whatever its cause, comes back as this message, with id -1 in place of a
  // row id.
  if (added.error) return {-1, "invalid location id"};
  return added;
}

logging::Error ModifyTeam(int64_t id, const std::string& name, int64_t base, records::Date foundation) {
  Lease lease = connect();
  // Checked before the update, so an unknown team is told apart from an update that the database
  // refuses.
  if (!exists(lease, kCountById, id)) return "invalid team id";
  if (change(lease, "update `team` set `name` = ?, `base` = ?, `foundation` = ? where `id` = ?",
             {name, base, foundation, id}))
    return "invalid base id";
  return std::nullopt;
}

logging::Error RemoveTeam(int64_t id) {
  Lease lease = connect();
  if (!exists(lease, kCountById, id)) return "invalid team id";
  // A refused delete must leave the players on their team.
  Transaction transaction(lease);
  // The players are released first, inside the transaction, so no player row still names the team
  // when it is deleted.
  if (change(lease, "update `player` set `team` = null where `team` = ?", {id}))
    return "failed to set team's player's team to NULL";
  // "location" for a team is the message clients know: kept as it is.
  if (change(lease, "delete from `team` where `id` = ?", {id})) return "failed to remove location, possibly in use";
  // A failed commit is answered with the same text as a refused delete.
  if (transaction.commit()) return "failed to remove location, possibly in use";
  return std::nullopt;
}

std::vector<Team> GetTeams(int64_t id, const std::string& name, const std::string& country, const std::string& city,
                           const std::string& street, const std::string& number) {
  Lease lease = connect();
  Filters filters;
  // -1 is the "no id" sentinel, so id 0 and every other value does filter.
  if (id != -1) filters.add("`team`.`id` = ?", id);
  if (!name.empty()) filters.add("`team`.`name` = ?", name);
  if (!country.empty()) filters.add("`location`.`country` = ?", country);
  if (!city.empty()) filters.add("`location`.`city` = ?", city);
  if (!street.empty()) filters.add("`location`.`street` = ?", street);
  if (!number.empty()) filters.add("`location`.`number` = ?", number);
  return query<Team>(lease, filters.where(script("team/get_teams")), filters.arguments());
}

}  // namespace database::team
