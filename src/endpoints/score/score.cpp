/*
 * Binds the score endpoints to the score store through the shared flows: add and modify pass the
 * player, team and match ids, remove passes the store's removal, and the listing calls GetScore
 * with the id and all three ids, each filter starting at -1.
 */
#include "endpoints/score/score.hpp"

#include "database/score/score.hpp"

namespace endpoints::score {
namespace store = database::score;

void Add(Context& c) {
  flows::add<ScoreInfo>(c, [](const ScoreInfo& i) { return store::AddScore(i.Player, i.Team, i.Match); });
}

void Modify(Context& c) {
  flows::modify<ScoreInfo>(
      c, [](int64_t id, const ScoreInfo& i) { return store::ModifyScore(id, i.Player, i.Team, i.Match); });
}

void Remove(Context& c) { flows::remove(c, store::RemoveScore); }

void Get(Context& c) {
  flows::list(c, "scores", ScoreInfo{-1, -1, -1},
              [](int64_t id, const ScoreInfo& f) { return store::GetScore(id, f.Player, f.Team, f.Match); });
}

}  // namespace endpoints::score
