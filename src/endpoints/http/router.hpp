#pragma once
// Exact paths with named segments (":id" matches one whole, non-empty
// segment), a redirect for a registered path written with a trailing slash,
// and nothing else: every other request is not found.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "endpoints/http/context.hpp"
#include "endpoints/http/http.hpp"

namespace endpoints {

using Handler = void (*)(Context&);
// Decides whether a request may go on to its handler from its header block
// alone; when it may not, it answers and returns false. It runs before the
// body is read, so a refused request costs no body.
using Guard = bool (*)(Context&);

// Where a handler runs. Handlers that wait on the database run on the worker
// pool; those that also hash passwords run on the hashing pool, so a burst
// of logins cannot take every worker; handlers that only read memory run
// right on the connection's own thread.
enum class Lane { Workers, Hashing, Inline };

struct Route {
  http::verb method;
  std::string path;
  Handler handler;
  Lane lane;
  Guard guard;
};

class Router {
 public:
  void add(http::verb method, std::string path, Handler handler, Lane lane = Lane::Workers, Guard guard = nullptr);

  struct Match {
    enum Kind { Found, Redirect, NotFound } kind = NotFound;
    const Route* route = nullptr;
    std::vector<std::pair<std::string_view, std::string>> params;  // Found
    std::string location;                                          // Redirect: the path to go to
  };
  Match match(http::verb method, std::string_view path) const;

  const std::vector<Route>& routes() const { return routes_; }

 private:
  bool matches(const Route& route, std::string_view path,
               std::vector<std::pair<std::string_view, std::string>>* params) const;
  std::vector<Route> routes_;
};

}  // namespace endpoints
