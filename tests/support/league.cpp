/*
 * Helpers that the league suites share: url-encoded and multipart request bodies, the exact JSON
 * text the service writes for each record (so answers can be compared as strings), and identifier
 * lists read from listings. The fixture's static state (database_, service_, token_) is set once
 * by startLeague from a suite's SetUpTestSuite and released by TearDownTestSuite. post reads
 * token_, so it must only run after startLeague. Each test's sql_ connects to database_ when the
 * test object is built, which happens after SetUpTestSuite.
 */
#include "league.hpp"

#include <algorithm>
#include <cctype>

namespace support {

// Keys go in as given; each value byte outside letters, digits and -_.~ becomes %XX in upper-case
// hex, e.g. "a b&c" gives "a%20b%26c". The unsigned char keeps isalnum defined for bytes above 127
// and keeps c >> 4 within 0..15. No fields give an empty body.
std::string formOf(const Fields& fields) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string body;
  for (const auto& [key, value] : fields) {
    if (!body.empty()) body += '&';
    body += key + '=';
    for (const unsigned char c : value) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
        body += static_cast<char>(c);
      } else {
        body += '%';
        body += kHex[c >> 4];
        body += kHex[c & 15];
      }
    }
  }
  return body;
}

// The boundary is fixed to match kMultipart's header, and values are not escaped, so no value may
// hold the line "--b0undary". The closing delimiter ends the body even when there are no fields.
std::string multipartBody(const Fields& fields) {
  std::string body;
  for (const auto& [name, value] : fields)
    body += "--b0undary\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  return body + "--b0undary--\r\n";
}

// Texts are inserted unescaped, in the service's key order, e.g. (1, "A", "B", "C", "7") gives
// {"id":1,"country":"A","city":"B","street":"C","number":"7"}.
std::string locationJson(long long id, std::string_view country, std::string_view city, std::string_view street,
                         std::string_view number) {
  std::string json = R"({"id":)" + std::to_string(id);
  json.append(R"(,"country":")").append(country);
  json.append(R"(","city":")").append(city);
  json.append(R"(","street":")").append(street);
  json.append(R"(","number":")").append(number);
  return json + R"("})";
}

// base is a nested record and goes in without quotes; foundation is a quoted instant.
std::string teamJson(long long id, std::string_view name, std::string_view base, std::string_view foundation) {
  std::string json = R"({"id":)" + std::to_string(id);
  json.append(R"(,"name":")").append(name);
  json.append(R"(","base":)").append(base);
  json.append(R"(,"foundation":")").append(foundation);
  return json + R"("})";
}

// team is nested and unquoted and comes last, so the record closes with a bare brace.
std::string playerJson(long long id, std::string_view name, std::string_view nationality, std::string_view birthdate,
                       std::string_view position, std::string_view team) {
  std::string json = R"({"id":)" + std::to_string(id);
  json.append(R"(,"name":")").append(name);
  json.append(R"(","nationality":")").append(nationality);
  json.append(R"(","birthdate":")").append(birthdate);
  json.append(R"(","position":")").append(position);
  json.append(R"(","team":)").append(team);
  return json + "}";
}

// The goals are written as numbers; location, teamA and teamB are nested records.
std::string matchJson(long long id, int winnerGoals, int loserGoals, std::string_view date, std::string_view location,
                      std::string_view teamA, std::string_view teamB) {
  std::string json = R"({"id":)" + std::to_string(id);
  json += R"(,"winnerGoals":)" + std::to_string(winnerGoals);
  json += R"(,"loserGoals":)" + std::to_string(loserGoals);
  json.append(R"(,"date":")").append(date);
  json.append(R"(","location":)").append(location);
  json.append(R"(,"teamA":)").append(teamA);
  json.append(R"(,"teamB":)").append(teamB);
  return json + "}";
}

std::string scoreJson(long long id, std::string_view player, std::string_view team, std::string_view match) {
  std::string json = R"({"id":)" + std::to_string(id);
  json.append(R"(,"player":)").append(player);
  json.append(R"(,"team":)").append(team);
  json.append(R"(,"match":)").append(match);
  return json + "}";
}

// errorBody("x") gives {"error":"x"}.
std::string errorBody(std::string_view message) {
  std::string json = R"({"error":")";
  json.append(message);
  return json + R"("})";
}

// at(key) throws when the listing has no such key; a null value yields no identifiers; every
// record must hold an integer "id".
std::vector<long long> idsOf(const HttpResponse& listing, std::string_view key) {
  std::vector<long long> ids;
  const boost::json::value body = listing.json();
  const boost::json::value& records = body.as_object().at(key);
  if (!records.is_null())
    for (const auto& record : records.as_array()) ids.push_back(record.at("id").as_int64());
  return ids;
}

std::vector<long long> sortedIdsOf(const HttpResponse& listing, std::string_view key) {
  std::vector<long long> ids = idsOf(listing, key);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// With an empty user, token_ stays empty and post sends no cookie.
void LeagueSuite::startLeague(std::string_view name, const std::string& user) {
  database_ = freshDatabase(name);
  service_ = std::make_unique<Service>(Service::Options{.database = database_});
  token_ = user.empty() ? "" : login(*service_, user);
}

// The service is stopped before its database is dropped. A connection of its own is opened because
// no test's sql_ is alive by now.
void LeagueSuite::TearDownTestSuite() {
  service_.reset();
  token_.clear();
  Sql().exec("drop database `" + database_ + "`");
}

// Rows are deleted before the rows they refer to: scores, then matches, players, teams and
// locations.
void LeagueSuite::clearLeague() {
  for (const char* table : {"score", "match", "player", "team", "location"})
    sql_.exec(std::string("delete from `") + table + "`");
}

// The cookie comes first, then the given headers. A caller's headers replace kForm, so without a
// Content-Type among them none is sent.
HttpResponse LeagueSuite::post(const std::string& target, const std::string& body, const Headers& headers) {
  Headers all = token_.empty() ? Headers{} : cookie(token_);
  all.insert(all.end(), headers.begin(), headers.end());
  return service_->post(target, body, all);
}

}  // namespace support
