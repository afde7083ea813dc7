#pragma once
// What the suites of the league's routes share: request bodies in each
// encoding, the records as the service writes them, and a fixture that owns
// one service on a database of its own with one session.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support.hpp"

namespace support {

// ---- Request bodies ----

using Fields = std::vector<std::pair<std::string, std::string>>;

// A url-encoded form body; every byte but the unreserved ones is escaped, so
// any text arrives as itself.
std::string formOf(const Fields& fields);

// A multipart/form-data body, to be sent with kMultipart.
std::string multipartBody(const Fields& fields);

inline const Headers kForm = {{"Content-Type", "application/x-www-form-urlencoded"}};
inline const Headers kJson = {{"Content-Type", "application/json"}};
inline const Headers kMultipart = {{"Content-Type", "multipart/form-data; boundary=b0undary"}};

// ---- Records as the service writes them ----
// Texts go in as they must stand in the JSON, that is already escaped where
// they have characters to escape; dates and instants as the service writes
// them ("2001-02-03T00:00:00Z"); nested records as built by these functions.

std::string locationJson(long long id, std::string_view country, std::string_view city, std::string_view street,
                         std::string_view number);
std::string teamJson(long long id, std::string_view name, std::string_view base, std::string_view foundation);
std::string playerJson(long long id, std::string_view name, std::string_view nationality, std::string_view birthdate,
                       std::string_view position, std::string_view team);
std::string matchJson(long long id, int winnerGoals, int loserGoals, std::string_view date, std::string_view location,
                      std::string_view teamA, std::string_view teamB);
std::string scoreJson(long long id, std::string_view player, std::string_view team, std::string_view match);

// The team of a player who has none: every value zero.
inline const std::string kNoTeam = teamJson(0, "", locationJson(0, "", "", "", ""), "0001-01-01T00:00:00Z");

// The body of a refusal.
std::string errorBody(std::string_view message);

// ---- Listings ----

// The identifiers of the records a listing holds under `key`, in the order
// listed; none when the listing is null.
std::vector<long long> idsOf(const HttpResponse& listing, std::string_view key);
// The same, sorted: for listings whose store adds no order.
std::vector<long long> sortedIdsOf(const HttpResponse& listing, std::string_view key);

// ---- The fixture ----

// A suite's service on a fresh database of its own, started once for the
// suite (a service takes long to start), and a connection to that database
// for each test. A suite names itself and its user in SetUpTestSuite:
//   static void SetUpTestSuite() { startLeague("teams", "coach"); }
class LeagueSuite : public ::testing::Test {
 protected:
  // Creates the database, starts the service on it and, unless `user` is
  // empty, registers and logs in `user` for the suite's session.
  static void startLeague(std::string_view name, const std::string& user = "");
  // Stops the service and drops its database.
  static void TearDownTestSuite();

  // Empties the league tables, the demo data included, referring rows first.
  void clearLeague();

  // A POST with the session's cookie (when the suite has a session); a
  // url-encoded form unless other headers are given.
  static HttpResponse post(const std::string& target, const std::string& body = "", const Headers& headers = kForm);
  // A GET as any client sends it, without the session.
  static HttpResponse get(const std::string& target) { return service_->get(target); }

  static inline std::string database_;
  static inline std::unique_ptr<Service> service_;
  static inline std::string token_;
  Sql sql_{database_};
};

}  // namespace support
