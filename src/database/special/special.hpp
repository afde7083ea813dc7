/*
 * Declares the records the statistics return and the functions that fill them. TeamStat nests a
 * full team record beside its win, loss and tie counts. NationalityStat pairs a nationality with
 * its count as text.
 */
#pragma once
// The statistics: each runs one query script as it stands.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "database/match/match.hpp"
#include "database/player/player.hpp"
#include "database/team/team.hpp"
#include "logging/logging.hpp"
#include "records/record.hpp"

namespace database::special {

struct TeamStat {
  team::Team Team;
  int64_t Wins = 0;
  int64_t Losses = 0;
  int64_t Ties = 0;
};
// Nested Team comes first, before the three counts, in this tuple's order.
inline constexpr auto fields(const TeamStat*) {
  return std::tuple{records::field("Team", "team", &TeamStat::Team), records::field("Wins", "wins", &TeamStat::Wins),
                    records::field("Losses", "losses", &TeamStat::Losses),
                    records::field("Ties", "ties", &TeamStat::Ties)};
}

struct NationalityStat {
  std::string Nationality;
  std::string Count;  // decimal digits: answered as a JSON string
};
inline constexpr auto fields(const NationalityStat*) {
  return std::tuple{records::field("Nationality", "nationality", &NationalityStat::Nationality),
                    records::field("Count", "count", &NationalityStat::Count)};
}

// These four cannot report failure: query aborts when the script fails to prepare or run.
std::vector<match::Match> MatchesNext7Days();
std::vector<player::Player> Top5YoungestPlayers();
std::vector<TeamStat> TeamStats();
std::vector<player::Player> OldestTeam();
// The error is set and the list is empty when the id names no team.
std::pair<std::vector<NationalityStat>, logging::Error> PlayerByNationality(int64_t team);

}  // namespace database::special
