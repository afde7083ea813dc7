/*
 * Declares the four match endpoints and MatchInfo, a date and three ids, whose fields() gives each
 * member two names for records::field; the pointer argument only selects this overload.
 */
#pragma once
#include <cstdint>

#include "endpoints/flows.hpp"
#include "endpoints/http/context.hpp"
#include "records/date.hpp"
#include "records/record.hpp"

namespace endpoints::match {

// Add, modify and the listing's filters. The location travels under "base".
struct MatchInfo {
  records::Date Date;
  // The three ids default to 0 here, while the listing seeds its filter with -1 instead.
  int64_t Location = 0;
  int64_t TeamA = 0;
  int64_t TeamB = 0;
};
inline constexpr auto fields(const MatchInfo*) {
  using records::field;
  return std::tuple{field("Date", "date", &MatchInfo::Date), field("Location", "base", &MatchInfo::Location),
                    field("TeamA", "team_a", &MatchInfo::TeamA), field("TeamB", "team_b", &MatchInfo::TeamB)};
}
using endpoints::ID;

void Add(Context& c);
void Modify(Context& c);
void Remove(Context& c);
void Get(Context& c);

}  // namespace endpoints::match
