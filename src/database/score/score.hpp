#pragma once
// Scores: one goal each, naming the player who scored, the team it counts
// for and the match.
#include <cstdint>
#include <vector>

#include "database/match/match.hpp"
#include "database/operation.hpp"
#include "database/player/player.hpp"
#include "database/team/team.hpp"
#include "records/record.hpp"

namespace database::score {

struct Score {
  int64_t ID = 0;
  player::Player Player;
  team::Team Team;
  match::Match Match;
};
inline constexpr auto fields(const Score*) {
  return std::tuple{records::field("ID", "id", &Score::ID), records::field("Player", "player", &Score::Player),
                    records::field("Team", "team", &Score::Team), records::field("Match", "match", &Score::Match)};
}

Inserted AddScore(int64_t player, int64_t team, int64_t match);
logging::Error ModifyScore(int64_t id, int64_t player, int64_t team, int64_t match);
logging::Error RemoveScore(int64_t id);
// -1 filters nothing.
std::vector<Score> GetScore(int64_t id, int64_t player, int64_t team, int64_t match);

}  // namespace database::score
