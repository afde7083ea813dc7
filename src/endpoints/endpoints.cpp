#include "endpoints/endpoints.hpp"

#include <algorithm>

#include "endpoints/auth/auth.hpp"
#include "endpoints/location/location.hpp"
#include "endpoints/match/match.hpp"
#include "endpoints/player/player.hpp"
#include "endpoints/score/score.hpp"
#include "endpoints/special/special.hpp"
#include "endpoints/team/team.hpp"
#include "endpoints/json.hpp"
#include "endpoints/server.hpp"

namespace endpoints {
namespace {

// The routes never change once the server runs, so the listing is written once.
std::string routeListing;

void ListEndpoints(Context& c) { c.json(http::status::ok, routeListing); }

}  // namespace

std::string listingBody(const Router& router) {
  std::vector<Endpoint> list;
  for (const Route& r : router.routes()) list.push_back({r.path, std::string(http::to_string(r.method))});
  std::sort(list.begin(), list.end(), [](const Endpoint& a, const Endpoint& b) { return a.Path < b.Path; });
  JsonWriter w;
  write(w, list);
  return w.take();
}

void registerRoutes(Router& router) {
  using http::verb;
  router.add(verb::post, "/api/auth/login", auth::AuthLogin, Lane::Hashing);
  router.add(verb::post, "/api/auth/logout", auth::AuthLogout);
  router.add(verb::post, "/api/auth/register", auth::AuthRegister, Lane::Hashing);
  router.add(verb::get, "/api/auth/valid", auth::AuthValid);
  router.add(verb::post, "/api/location/add", location::Add);
  router.add(verb::post, "/api/location/modify/:id", location::Modify);
  router.add(verb::post, "/api/location/remove/:id", location::Remove);
  router.add(verb::get, "/api/location/get", location::Get);
  router.add(verb::post, "/api/team/add", team::Add);
  router.add(verb::post, "/api/team/modify/:id", team::Modify);
  router.add(verb::post, "/api/team/remove/:id", team::Remove);
  router.add(verb::get, "/api/team/get", team::Get);
  router.add(verb::post, "/api/player/add", player::Add);
  router.add(verb::post, "/api/player/modify/:id", player::Modify);
  router.add(verb::post, "/api/player/remove/:id", player::Remove);
  router.add(verb::get, "/api/player/get", player::Get);
  router.add(verb::post, "/api/match/add", match::Add);
  router.add(verb::post, "/api/match/modify/:id", match::Modify);
  router.add(verb::post, "/api/match/remove/:id", match::Remove);
  router.add(verb::get, "/api/match/get", match::Get);
  router.add(verb::post, "/api/score/add", score::Add);
  router.add(verb::post, "/api/score/modify/:id", score::Modify);
  router.add(verb::post, "/api/score/remove/:id", score::Remove);
  router.add(verb::get, "/api/score/get", score::Get);
  router.add(verb::get, "/api/matches", special::MatchesNext7Days);
  router.add(verb::get, "/api/top5_youngest", special::Top5YoungestPlayers);
  router.add(verb::get, "/api/teamstats", special::TeamsStats);
  router.add(verb::get, "/api/oldest_team", special::OldestTeam);
  router.add(verb::get, "/api/players_by_nationality/:id", special::PlayerByNationality);
  registerListing(router);
}

void registerListing(Router& router) {
  router.add(http::verb::get, "/api/endpoints", ListEndpoints, Lane::Inline);
  routeListing = listingBody(router);
}

void Listen(const std::string& addr) {
  static Router router;  // lives as long as the process serves
  registerRoutes(router);
  Server server(router);
  logging::PanicIfError(server.listen(addr));
  throw logging::Abort(server.run());
}

}  // namespace endpoints
