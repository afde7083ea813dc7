/*
 * Routes are kept in registration order, and the first route whose method and pattern both match
 * wins. A pattern matches character by character, except that a ':' segment takes one whole,
 * non-empty segment of the path as a named parameter.
 */
#include "endpoints/http/router.hpp"

#include <stdexcept>

namespace endpoints {

// The duplicate check compares patterns as text, so "/a/:id" and "/a/:key" can both be registered.
void Router::add(http::verb method, std::string path, Handler handler, Lane lane, Guard guard) {
  for (const Route& r : routes_)
    if (r.path == path && r.method == method) throw std::logic_error("route registered twice: " + path);
  routes_.push_back({method, std::move(path), handler, lane, guard});
}

bool Router::matches(const Route& route, std::string_view path,
                     std::vector<std::pair<std::string_view, std::string>>* params) const {
  std::string_view pattern = route.path;
  while (!pattern.empty() && !path.empty()) {
    // The name runs up to the next '/' of the pattern and the value up to the next '/' of the
    // path. With "/users/:id" against "/users/42", this gives id = "42". "/users/" fails, because
    // the pattern still holds ":id" once the path runs out.
    if (pattern.front() == ':') {
      const size_t nameEnd = pattern.find('/');
      const size_t valueEnd = path.find('/');
      const std::string_view value = path.substr(0, valueEnd);
      if (value.empty()) return false;
      if (params) params->emplace_back(pattern.substr(1, nameEnd - 1), std::string(value));
      pattern.remove_prefix(nameEnd == std::string_view::npos ? pattern.size() : nameEnd);
      path.remove_prefix(valueEnd == std::string_view::npos ? path.size() : valueEnd);
      continue;
    }
    if (pattern.front() != path.front()) return false;
    pattern.remove_prefix(1);
    path.remove_prefix(1);
  }
  return pattern.empty() && path.empty();
}

Router::Match Router::match(http::verb method, std::string_view path) const {
  Match m;
  for (const Route& r : routes_) {
    if (r.method != method) continue;
    if (matches(r, path, &m.params)) {
      m.kind = Match::Found;
      m.route = &r;
      return m;
    }
    // A route can add parameters and then fail further along, so they are cleared before the next
    // route is tried.
    m.params.clear();
  }
  // "/users/42/" redirects to "/users/42" when that matches a route for the same method. "/" alone
  // is never stripped.
  if (path.size() > 1 && path.back() == '/') {
    const std::string_view bare = path.substr(0, path.size() - 1);
    for (const Route& r : routes_) {
      if (r.method == method && matches(r, bare, nullptr)) {
        m.kind = Match::Redirect;
        m.location = bare;
        return m;
      }
    }
  }
  return m;
}

}  // namespace endpoints
