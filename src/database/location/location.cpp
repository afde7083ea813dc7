/*
 * Adds, changes, removes and lists the rows of `location`, each operation on its own leased
 * connection. Empty city, street and number are stored as NULL through NullableString, while the
 * country is stored as given, so an empty one is empty text. Adding first counts the rows equal in
 * all four values and refuses a duplicate. Listing adds one condition for each value it is given.
 */
#include "database/location/location.hpp"

#include "database/database.hpp"
#include "database/store.hpp"

namespace database::location {

Inserted AddLocation(const std::string& country, const std::string& city, const std::string& street,
                     const std::string& number) {
  Lease lease = connect();
  // Empty values are stored as NULL (the country as empty text), so they are
  // matched as either: two locations equal in every value are duplicates,
  // empty ones included.
  Filters same;
  // An empty value adds the absent condition with no argument, and any other value adds the
  // equality with the value as its argument. Example: country "FR" with an empty city gives
  // "`country` = ?" bound to "FR" and "`city` is null".
  const auto match = [&](const std::string& value, std::string_view equal, std::string_view absent) {
    if (value.empty())
      same.add(absent);
    else
      same.add(equal, value);
  };
  match(country, "`country` = ?", "(`country` = '' or `country` is null)");
  match(city, "`city` = ?", "`city` is null");
  match(street, "`street` = ?", "`street` is null");
  match(number, "`number` = ?", "`number` is null");
  if (count(lease, same.where("select count(*) from `location`"), same.arguments()) != 0)
    return {-1, "location already exists"};
  return insert(lease, "insert into `location` (`country`, `city`, `street`, `number`) values (?, ?, ?, ?)",
                {country, NullableString(city), NullableString(street), NullableString(number)});
}

logging::Error ModifyLocation(int64_t id, const std::string& country, const std::string& city,
                              const std::string& street, const std::string& number) {
  Lease lease = connect();
  if (!exists(lease, kCountById, id)) return "invalid location id";
  // Values are converted as in AddLocation, so an emptied city, street or number becomes NULL; a
  // failing update aborts.
  logging::PanicIfError(
      change(lease, "update `location` set `country` = ?, `city` = ?, `street` = ?, `number` = ? where `id` = ?",
             {country, NullableString(city), NullableString(street), NullableString(number), id}));
  return std::nullopt;
}

logging::Error RemoveLocation(int64_t id) {
  Lease lease = connect();
  if (!exists(lease, kCountById, id)) return "invalid location id";
  // Any failure of the delete is reported with this text in place of the server's own.
  if (change(lease, "delete from `location` where `id` = ?", {id})) return "failed to remove location, possibly in use";
  return std::nullopt;
}

std::vector<Location> GetLocations(int64_t id, const std::string& country, const std::string& city,
                                   const std::string& street, const std::string& number) {
  Lease lease = connect();
  Filters filters;
  // -1 and empty text add no condition, so a NULL column cannot be asked for here.
  if (id != -1) filters.add("`id` = ?", id);
  if (!country.empty()) filters.add("`country` = ?", country);
  if (!city.empty()) filters.add("`city` = ?", city);
  if (!street.empty()) filters.add("`street` = ?", street);
  if (!number.empty()) filters.add("`number` = ?", number);
  return query<Location>(lease, filters.where("select `id`, `country`, `city`, `street`, `number` from `location`"),
                         filters.arguments());
}

}  // namespace database::location
