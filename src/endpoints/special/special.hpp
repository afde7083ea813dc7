/*
 * Declares the five statistics handlers; each writes its answer into the given Context.
 */
#pragma once
// The public statistics routes.
#include "endpoints/flows.hpp"
#include "endpoints/http/context.hpp"

namespace endpoints::special {

using endpoints::ID;

void MatchesNext7Days(Context& c);
void Top5YoungestPlayers(Context& c);
void TeamsStats(Context& c);
void OldestTeam(Context& c);
void PlayerByNationality(Context& c);

}  // namespace endpoints::special
