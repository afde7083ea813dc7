/*
 * Binds the player endpoints to the player store through the shared flows: add and modify pass all
 * five fields, remove passes the store's removal, and the listing passes only name, nationality,
 * position and team to GetPlayers, leaving the birth date out.
 */
#include "endpoints/player/player.hpp"

#include "database/player/player.hpp"

namespace endpoints::player {
namespace store = database::player;

void Add(Context& c) {
  flows::add<PlayerInfo>(
      c, [](const PlayerInfo& i) { return store::AddPlayer(i.Name, i.Nationality, i.BirthDate, i.Position, i.Team); });
}

void Modify(Context& c) {
  flows::modify<PlayerInfo>(c, [](int64_t id, const PlayerInfo& i) {
    return store::ModifyPlayer(id, i.Name, i.Nationality, i.BirthDate, i.Position, i.Team);
  });
}

void Remove(Context& c) { flows::remove(c, store::RemovePlayer); }

void Get(Context& c) {
  // The designated initialiser sets only Team to -1; the strings start empty and BirthDate
  // default-constructed, and BirthDate is never passed to the store.
  flows::list(c, "players", PlayerInfo{.Team = -1}, [](int64_t id, const PlayerInfo& f) {
    return store::GetPlayers(id, f.Name, f.Nationality, f.Position, f.Team);
  });
}

}  // namespace endpoints::player
