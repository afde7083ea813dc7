/*
 * Declares the team handlers and their two request records: TeamInfo, bound for add and modify,
 * and TeamSearchInfo, the listing's text filters. Each record's fields() tuple gives, per member,
 * the name a JSON member is matched against and the form key.
 */
#pragma once
#include <cstdint>
#include <string>

#include "endpoints/flows.hpp"
#include "endpoints/http/context.hpp"
#include "records/date.hpp"
#include "records/record.hpp"

namespace endpoints::team {

// Add and modify.
struct TeamInfo {
  std::string Name;
  int64_t Base = 0;
  // Defaults to the zero date, which records treats as no date given.
  records::Date Foundation;
};
inline constexpr auto fields(const TeamInfo*) {
  using records::field;
  return std::tuple{field("Name", "name", &TeamInfo::Name), field("Base", "base", &TeamInfo::Base),
                    field("Foundation", "foundation", &TeamInfo::Foundation)};
}

// The listing's filters: the team's name and its base's address.
struct TeamSearchInfo {
  std::string Name;
  std::string Country;
  std::string City;
  std::string Street;
  std::string Number;
};
inline constexpr auto fields(const TeamSearchInfo*) {
  using records::field;
  return std::tuple{field("Name", "name", &TeamSearchInfo::Name), field("Country", "country", &TeamSearchInfo::Country),
                    field("City", "city", &TeamSearchInfo::City), field("Street", "street", &TeamSearchInfo::Street),
                    field("Number", "number", &TeamSearchInfo::Number)};
}
using endpoints::ID;

void Add(Context& c);
void Modify(Context& c);
void Remove(Context& c);
void Get(Context& c);

}  // namespace endpoints::team
