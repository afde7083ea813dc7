#include "endpoints/endpoints.hpp"

#include <algorithm>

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
  router.add(verb::get, "/api/endpoints", ListEndpoints, Lane::Inline);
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
