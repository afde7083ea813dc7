/*
 * registerRoutes fills one Router. Every change is a POST guarded by flows::authorised on the
 * worker lane, login and register go to the hashing lane, and reads take the router's default
 * lane. The listing route is added last, and its body is rendered once from the finished table.
 * Listen then builds the server on that router, runs it until it stops and decides whether the
 * server may be destroyed.
 */
#include "endpoints/endpoints.hpp"

#include <algorithm>
#include <cstdlib>

#include "endpoints/auth/auth.hpp"
#include "endpoints/flows.hpp"
#include "endpoints/http/files.hpp"
#include "endpoints/http/json.hpp"
#include "endpoints/http/server.hpp"
#include "endpoints/location/location.hpp"
#include "endpoints/match/match.hpp"
#include "endpoints/player/player.hpp"
#include "endpoints/score/score.hpp"
#include "endpoints/special/special.hpp"
#include "endpoints/team/team.hpp"

namespace endpoints {
namespace {

// The routes never change once the server runs, so the listing is written once.
std::string routeListing;

void ListEndpoints(Context& c) { c.json(http::status::ok, routeListing); }

}  // namespace

std::string listingBody(const Router& router) {
  std::vector<Endpoint> list;
  // The method is stored as its text, for example "POST".
  for (const Route& r : router.routes()) list.push_back({r.path, std::string(http::to_string(r.method))});
  // Only the path is compared and std::sort is not stable, so two methods on one path may appear
  // in either order.
  std::sort(list.begin(), list.end(), [](const Endpoint& a, const Endpoint& b) { return a.Path < b.Path; });
  JsonWriter w;
  write(w, list);
  return w.take();
}

void registerRoutes(Router& router) {
  using http::verb;
  // Changes need a session, checked before their body is read.
  const auto change = [&](std::string path, Handler handler) {
    router.add(verb::post, std::move(path), handler, Lane::Workers, flows::authorised);
  };
  // Login and register both run bcrypt, and both are placed on the hashing lane.
  router.add(verb::post, "/api/auth/login", auth::AuthLogin, Lane::Hashing);
  router.add(verb::post, "/api/auth/logout", auth::AuthLogout);
  router.add(verb::post, "/api/auth/register", auth::AuthRegister, Lane::Hashing);
  router.add(verb::get, "/api/auth/valid", auth::AuthValid);
  change("/api/location/add", location::Add);
  change("/api/location/modify/:id", location::Modify);
  change("/api/location/remove/:id", location::Remove);
  router.add(verb::get, "/api/location/get", location::Get);
  change("/api/team/add", team::Add);
  change("/api/team/modify/:id", team::Modify);
  change("/api/team/remove/:id", team::Remove);
  router.add(verb::get, "/api/team/get", team::Get);
  change("/api/player/add", player::Add);
  change("/api/player/modify/:id", player::Modify);
  change("/api/player/remove/:id", player::Remove);
  router.add(verb::get, "/api/player/get", player::Get);
  change("/api/match/add", match::Add);
  change("/api/match/modify/:id", match::Modify);
  change("/api/match/remove/:id", match::Remove);
  router.add(verb::get, "/api/match/get", match::Get);
  change("/api/score/add", score::Add);
  change("/api/score/modify/:id", score::Modify);
  change("/api/score/remove/:id", score::Remove);
  router.add(verb::get, "/api/score/get", score::Get);
  router.add(verb::get, "/api/matches", special::MatchesNext7Days);
  router.add(verb::get, "/api/top5_youngest", special::Top5YoungestPlayers);
  router.add(verb::get, "/api/teamstats", special::TeamsStats);
  router.add(verb::get, "/api/oldest_team", special::OldestTeam);
  router.add(verb::get, "/api/players_by_nationality/:id", special::PlayerByNationality);
  registerListing(router);
}

void registerListing(Router& router) {
  // The handler only copies text that was built beforehand.
  router.add(http::verb::get, "/api/endpoints", ListEndpoints, Lane::Inline);
  // Rendered after the add so that the listing includes its own route; any route added later would
  // not appear in it.
  routeListing = listingBody(router);
}

void Listen(const std::string& addr) {
  // Static, so the router outlives the server even when the server is released below.
  static Router router;  // lives as long as the process serves
  registerRoutes(router);
  // The console's files, beside the API, only when asked for.
  if (const char* web = std::getenv("LEAGUE_WEB_DIR"); web && *web) logging::PanicIfError(files::serve(web));
  auto server = std::make_unique<Server>(router, ServerOptions{.stopOnSignals = true});
  logging::PanicIfError(server->listen(addr));
  logging::PanicIfError(server->run());
  if (const size_t left = server->unfinished()) {
    logging::err("stopped with " + std::to_string(left) + " connections unfinished after the grace period\n");
    // Their handlers may still be running: the pools are not waited for.
    server.release();
    return;
  }
  server.reset();
  logging::err("stopped\n");
}

}  // namespace endpoints
