/*
 * Binds the match endpoints to the match store through the shared flows: add and modify pass the
 * date, location and both team ids, remove passes the store's removal, and the listing filters by
 * id and the same four values.
 */
#include "endpoints/match/match.hpp"

#include "database/match/match.hpp"

namespace endpoints::match {
namespace store = database::match;

void Add(Context& c) {
  flows::add<MatchInfo>(c, [](const MatchInfo& i) { return store::AddMatch(i.Date, i.Location, i.TeamA, i.TeamB); });
}

void Modify(Context& c) {
  flows::modify<MatchInfo>(
      c, [](int64_t id, const MatchInfo& i) { return store::ModifyMatch(id, i.Date, i.Location, i.TeamA, i.TeamB); });
}

void Remove(Context& c) { flows::remove(c, store::RemoveMatch); }

void Get(Context& c) {
  // The listing's filter starts from store::noDate() and -1 for each id, not the struct's 0
  // defaults; the store decides what those starting values select.
  flows::list(c, "matches", MatchInfo{store::noDate(), -1, -1, -1}, [](int64_t id, const MatchInfo& f) {
    return store::GetMatches(id, f.Date, f.Location, f.TeamA, f.TeamB);
  });
}

}  // namespace endpoints::match
