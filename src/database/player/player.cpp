/*
 * Implements the player store, each operation on one leased connection. Adding and modifying leave
 * the team reference to the database, passing the id through NullableInt, and answer any refusal
 * as a wrong team. Modifying and removing first confirm that the player id exists. The listing
 * appends optional equality filters as a where clause to the get_players script.
 */
#include "database/player/player.hpp"

#include "database/database.hpp"
#include "database/store.hpp"

namespace database::player {

Inserted AddPlayer(const std::string& name, const std::string& nationality, records::Date birthDate,
                   const std::string& position, int64_t team) {
  Lease lease = connect();
  // The database's reference to the team is the check.
  Inserted added = insert(
      lease, "insert into `player` (`name`, `nationality`, `birth_date`, `position`, `team`) values (?, ?, ?, ?, ?)",
      {name, nationality, birthDate, position, NullableInt(team)});
  // Any insert failure, including a date the database refuses, is answered as a wrong team.
  if (added.error) return {-1, "wrong team"};
  return added;
}

logging::Error ModifyPlayer(int64_t id, const std::string& name, const std::string& nationality,
                            records::Date birthDate, const std::string& position, int64_t team) {
  Lease lease = connect();
  if (!exists(lease, kCountById, id)) return "invalid player id";
  std::string error;
  // This uses tryPrepare rather than change(), so a failed prepare returns the database's text
  // instead of aborting.
  std::optional<Statement> update = Statement::tryPrepare(
      lease,
      "update `player` set `name` = ?, `nationality` = ?, `birth_date` = ?, `position` = ?, `team` = ? where `id` = ?",
      error);
  if (!update) return error;
  // A team that names none, or a date the database refuses, is answered as
  // adding answers it, and changes nothing.
  if (update->execute({name, nationality, birthDate, position, NullableInt(team), id})) return "wrong team";
  return std::nullopt;
}

logging::Error RemovePlayer(int64_t id) {
  Lease lease = connect();
  if (!exists(lease, kCountById, id)) return "invalid player id";
  // A delete the database refuses, for example one blocked by a row still naming the player,
  // returns this text.
  if (change(lease, "delete from `player` where `id` = ?", {id})) return "failed to remove player, possibly in use";
  return std::nullopt;
}

std::vector<Player> GetPlayers(int64_t id, const std::string& name, const std::string& nationality,
                               const std::string& position, int64_t team) {
  Lease lease = connect();
  Filters filters;
  if (id != -1) filters.add("`player`.`id` = ?", id);
  if (!name.empty()) filters.add("`player`.`name` = ?", name);
  if (!nationality.empty()) filters.add("`player`.`nationality` = ?", nationality);
  if (!position.empty()) filters.add("`player`.`position` = ?", position);
  if (team != -1) filters.add("`player`.`team` = ?", team);
  // where() puts " where " before the first condition and " and " before the rest: position "GK"
  // and team 2 append " where `player`.`position` = ? and `player`.`team` = ?" with arguments
  // {"GK", 2}.
  return query<Player>(lease, filters.where(script("player/get_players")), filters.arguments());
}

}  // namespace database::player
