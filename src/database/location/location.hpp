/*
 * Declares the location record, its field list, a count query by identifier and the location store
 * operations. Each location is a country, city, street and number under a numeric id. The count
 * query lets callers check that an id names a location before relying on it.
 */
#pragma once
// Locations: the bases of teams and the venues of matches.
#include <cstdint>
#include <string>
#include <vector>

#include "database/operation.hpp"
#include "records/record.hpp"

namespace database::location {

struct Location {
  int64_t ID = 0;
  std::string Country;
  std::string City;
  std::string Street;
  std::string Number;
};
// Each entry pairs a member with a display name and a lowercase key, in the struct's declared
// order.
inline constexpr auto fields(const Location*) {
  return std::tuple{records::field("ID", "id", &Location::ID), records::field("Country", "country", &Location::Country),
                    records::field("City", "city", &Location::City),
                    records::field("Street", "street", &Location::Street),
                    records::field("Number", "number", &Location::Number)};
}

// A result above zero means the identifier names a location, which is the test exists() in
// store.hpp applies.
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
