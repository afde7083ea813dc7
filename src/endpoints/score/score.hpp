/*
 * Declares the score handlers and ScoreInfo, the request record of three ids whose fields() tuple
 * lets the shared record code bind it.
 */
#pragma once
#include <cstdint>

#include "endpoints/flows.hpp"
#include "endpoints/http/context.hpp"
#include "records/record.hpp"

namespace endpoints::score {

// Add, modify and the listing's filters.
struct ScoreInfo {
  int64_t Player = 0;
  int64_t Team = 0;
  int64_t Match = 0;
};
// Found by argument-dependent lookup on the pointer type; the pointer is never dereferenced.
inline constexpr auto fields(const ScoreInfo*) {
  using records::field;
  return std::tuple{field("Player", "player", &ScoreInfo::Player), field("Team", "team", &ScoreInfo::Team),
                    field("Match", "match", &ScoreInfo::Match)};
}
using endpoints::ID;

void Add(Context& c);
void Modify(Context& c);
void Remove(Context& c);
void Get(Context& c);

}  // namespace endpoints::score
