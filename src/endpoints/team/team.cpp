/*
 * Connects the team routes to the generic add, modify, remove and list flows. Each lambda unpacks
 * the bound TeamInfo or TeamSearchInfo into the matching store call's arguments, in the store's
 * order.
 */
#include "endpoints/team/team.hpp"

#include "database/team/team.hpp"

namespace endpoints::team {
namespace store = database::team;

void Add(Context& c) {
  flows::add<TeamInfo>(c, [](const TeamInfo& i) { return store::AddTeam(i.Name, i.Base, i.Foundation); });
}

void Modify(Context& c) {
  flows::modify<TeamInfo>(
      c, [](int64_t id, const TeamInfo& i) { return store::ModifyTeam(id, i.Name, i.Base, i.Foundation); });
}

void Remove(Context& c) { flows::remove(c, store::RemoveTeam); }

void Get(Context& c) {
  // The filters reach GetTeams in the order the record declares them.
  flows::list(c, "teams", TeamSearchInfo{}, [](int64_t id, const TeamSearchInfo& f) {
    return store::GetTeams(id, f.Name, f.Country, f.City, f.Street, f.Number);
  });
}

}  // namespace endpoints::team
