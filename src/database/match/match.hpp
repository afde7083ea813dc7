#pragma once
// Matches: two different teams at a location on a date. Their goals are the
// scores that name them.
#include <cstdint>
#include <string>
#include <vector>

#include "database/location/location.hpp"
#include "database/operation.hpp"
#include "database/team/team.hpp"
#include "records/date.hpp"
#include "records/record.hpp"

namespace database::match {

struct Match {
  int64_t ID = 0;
  int64_t WinnerGoals = 0;  // filled by the match listing only
  int64_t LoserGoals = 0;
  records::Date Date;
  location::Location Location;
  team::Team TeamA;
  team::Team TeamB;
};
inline constexpr auto fields(const Match*) {
  return std::tuple{records::field("ID", "id", &Match::ID),
                    records::field("WinnerGoals", "winnerGoals", &Match::WinnerGoals),
                    records::field("LoserGoals", "loserGoals", &Match::LoserGoals),
                    records::field("Date", "date", &Match::Date),
                    records::field("Location", "location", &Match::Location),
                    records::field("TeamA", "teamA", &Match::TeamA),
                    records::field("TeamB", "teamB", &Match::TeamB)};
}
// Wherever a match is a result row of its own or nested in another, its
// columns carry no goals.
inline constexpr auto columns(const Match*) {
  return std::tuple{records::field("ID", "id", &Match::ID), records::field("Date", "date", &Match::Date),
                    records::field("Location", "location", &Match::Location),
                    records::field("TeamA", "teamA", &Match::TeamA), records::field("TeamB", "teamB", &Match::TeamB)};
}

inline constexpr std::string_view kCountById = "select count(*) from `match` where `id` = ?";

// The listing's "no date": year 0, month 0, day 0 normalised, which no
// request's date can be.
records::Date noDate();

Inserted AddMatch(records::Date date, int64_t location, int64_t teamA, int64_t teamB);
logging::Error ModifyMatch(int64_t id, records::Date date, int64_t location, int64_t teamA, int64_t teamB);
// Deletes the match's scores and the match, as one unit.
logging::Error RemoveMatch(int64_t id);
// id, location and the teams -1, and the date noDate(), filter nothing.
std::vector<Match> GetMatches(int64_t id, records::Date date, int64_t location, int64_t teamA, int64_t teamB);

}  // namespace database::match
