#pragma once
// Teams: a name, a base location and a foundation date.
#include <cstdint>
#include <string>
#include <vector>

#include "database/location/location.hpp"
#include "database/operation.hpp"
#include "records/date.hpp"
#include "records/record.hpp"

namespace database::team {

struct Team {
  int64_t ID = 0;
  std::string Name;
  location::Location Base;
  records::Date Foundation;
};
inline constexpr auto fields(const Team*) {
  return std::tuple{records::field("ID", "id", &Team::ID), records::field("Name", "name", &Team::Name),
                    records::field("Base", "base", &Team::Base),
                    records::field("Foundation", "foundation", &Team::Foundation)};
}

inline constexpr std::string_view kCountById = "select count(*) from `team` where `id` = ?";

Inserted AddTeam(const std::string& name, int64_t base, records::Date foundation);
logging::Error ModifyTeam(int64_t id, const std::string& name, int64_t base, records::Date foundation);
// Releases the team's players and deletes the team, as one unit.
logging::Error RemoveTeam(int64_t id);
// id -1 and empty texts filter nothing; the location filters select by base.
std::vector<Team> GetTeams(int64_t id, const std::string& name, const std::string& country, const std::string& city,
                           const std::string& street, const std::string& number);

}  // namespace database::team
