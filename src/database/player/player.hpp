#pragma once
// Players: a person of the league, optionally in a team.
#include <cstdint>
#include <string>
#include <vector>

#include "database/operation.hpp"
#include "database/team/team.hpp"
#include "records/date.hpp"
#include "records/record.hpp"

namespace database::player {

struct Player {
  int64_t ID = 0;
  std::string Name;
  std::string Nationality;
  records::Date BirthDate;
  std::string Position;
  team::Team Team;  // all zero values for a player without a team
};
inline constexpr auto fields(const Player*) {
  return std::tuple{records::field("ID", "id", &Player::ID),
                    records::field("Name", "name", &Player::Name),
                    records::field("Nationality", "nationality", &Player::Nationality),
                    records::field("BirthDate", "birthdate", &Player::BirthDate),
                    records::field("Position", "position", &Player::Position),
                    records::field("Team", "team", &Player::Team)};
}

inline constexpr std::string_view kCountById = "select count(*) from `player` where `id` = ?";

// team 0: no team.
Inserted AddPlayer(const std::string& name, const std::string& nationality, records::Date birthDate,
                   const std::string& position, int64_t team);
logging::Error ModifyPlayer(int64_t id, const std::string& name, const std::string& nationality,
                            records::Date birthDate, const std::string& position, int64_t team);
logging::Error RemovePlayer(int64_t id);
// id and team -1 and empty texts filter nothing.
std::vector<Player> GetPlayers(int64_t id, const std::string& name, const std::string& nationality,
                               const std::string& position, int64_t team);

}  // namespace database::player
