#pragma once
// Locations: the bases of teams and the venues of matches.
#include <cstdint>
#include <string>
#include <vector>

#include "database/record.hpp"
#include "database/store.hpp"

namespace database::location {

struct Location {
  int64_t ID = 0;
  std::string Country;
  std::string City;
  std::string Street;
  std::string Number;
};
inline constexpr auto fields(const Location*) {
  return std::tuple{field("ID", "id", &Location::ID), field("Country", "country", &Location::Country),
                    field("City", "city", &Location::City), field("Street", "street", &Location::Street),
                    field("Number", "number", &Location::Number)};
}

inline constexpr std::string_view kCountById = "select count(*) from `location` where `id` = ?";

Inserted AddLocation(const std::string& country, const std::string& city, const std::string& street,
                     const std::string& number);
logging::Error ModifyLocation(int64_t id, const std::string& country, const std::string& city,
                              const std::string& street, const std::string& number);
logging::Error RemoveLocation(int64_t id);
// id -1 and empty texts filter nothing.
std::vector<Location> GetLocations(int64_t id, const std::string& country, const std::string& city,
                                   const std::string& street, const std::string& number);

}  // namespace database::location
