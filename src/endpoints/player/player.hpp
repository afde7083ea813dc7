/*
 * Declares the four player endpoints and PlayerInfo, three strings, a birth date and a team id,
 * with fields() giving each member two names for records::field; the pointer parameter serves only
 * to pick this overload by type.
 */
#pragma once
#include <cstdint>
#include <string>

#include "endpoints/flows.hpp"
#include "endpoints/http/context.hpp"
#include "records/date.hpp"
#include "records/record.hpp"

namespace endpoints::player {

// Add, modify and the listing's filters (the birth date filters nothing).
struct PlayerInfo {
  std::string Name;
  std::string Nationality;
  records::Date BirthDate;
  std::string Position;
  int64_t Team = 0;  // 0: no team
};
inline constexpr auto fields(const PlayerInfo*) {
  using records::field;
  // Five entries, one per member, in declaration order; BirthDate is read and written like the
  // rest even though the listing ignores it.
  return std::tuple{field("Name", "name", &PlayerInfo::Name),
                    field("Nationality", "nationality", &PlayerInfo::Nationality),
                    field("BirthDate", "birthdate", &PlayerInfo::BirthDate),
                    field("Position", "position", &PlayerInfo::Position), field("Team", "team", &PlayerInfo::Team)};
}
using endpoints::ID;

void Add(Context& c);
void Modify(Context& c);
void Remove(Context& c);
void Get(Context& c);

}  // namespace endpoints::player
