/*
 * Binds the location endpoints to the location store through the shared flows. Add and modify read
 * a LocationInfo and pass its four fields to the store, remove passes the store's removal as is,
 * and the listing filters by id and the same four fields, starting from a LocationInfo whose
 * strings are all empty.
 */
#include "endpoints/location/location.hpp"

#include "database/location/location.hpp"

namespace endpoints::location {
namespace store = database::location;

void Add(Context& c) {
  flows::add<LocationInfo>(
      c, [](const LocationInfo& i) { return store::AddLocation(i.Country, i.City, i.Street, i.Number); });
}

void Modify(Context& c) {
  flows::modify<LocationInfo>(c, [](int64_t id, const LocationInfo& i) {
    return store::ModifyLocation(id, i.Country, i.City, i.Street, i.Number);
  });
}

void Remove(Context& c) { flows::remove(c, store::RemoveLocation); }

void Get(Context& c) {
  flows::list(c, "locations", LocationInfo{}, [](int64_t id, const LocationInfo& f) {
    return store::GetLocations(id, f.Country, f.City, f.Street, f.Number);
  });
}

}  // namespace endpoints::location
