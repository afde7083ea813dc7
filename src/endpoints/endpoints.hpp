#pragma once
// The route table of the API and the route listing.
#include <string>

#include "endpoints/http/router.hpp"
#include "records/record.hpp"

namespace endpoints {

// One route as the route listing shows it.
struct Endpoint {
  std::string Path;
  std::string Method;
};
inline constexpr auto fields(const Endpoint*) {
  return std::tuple{records::field("Path", "path", &Endpoint::Path),
                    records::field("Method", "method", &Endpoint::Method)};
}

// Registers every route, serves on the address (and the console's files when
// LEAGUE_WEB_DIR names their directory) until serving fails, which aborts,
// or a signal stops the server in order, which returns.
void Listen(const std::string& addr);

// Registers every route of the API, the route listing last.
void registerRoutes(Router& router);

// Registers the route listing, which lists every route registered before it
// and itself.
void registerListing(Router& router);

// The route listing's body: every route, sorted byte-wise by path.
std::string listingBody(const Router& router);

}  // namespace endpoints
