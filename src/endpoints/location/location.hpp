/*
 * Declares the four location endpoints and the record their requests carry; fields() pairs each
 * member with two names through records::field. The pointer parameter only selects the overload
 * for LocationInfo, so it is never read.
 */
#pragma once
#include <string>

#include "endpoints/flows.hpp"
#include "endpoints/http/context.hpp"
#include "records/record.hpp"

namespace endpoints::location {

// Add and modify, and the listing's filters.
struct LocationInfo {
  std::string Country;
  std::string City;
  std::string Street;
  std::string Number;
};
inline constexpr auto fields(const LocationInfo*) {
  using records::field;
  // The tuple lists the members in declaration order, each with a capitalised and a lower-case
  // name.
  return std::tuple{field("Country", "country", &LocationInfo::Country), field("City", "city", &LocationInfo::City),
                    field("Street", "street", &LocationInfo::Street), field("Number", "number", &LocationInfo::Number)};
}
using endpoints::ID;

void Add(Context& c);
void Modify(Context& c);
void Remove(Context& c);
void Get(Context& c);

}  // namespace endpoints::location
