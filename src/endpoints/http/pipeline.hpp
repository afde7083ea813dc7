#pragma once
// The road of a request from its header block to its answer: the target
// split and decoded, the refusals decided before the body (unknown routes,
// redirects, cross-site changes, a route's guard), and the handler run
// under the recovery that turns an aborted request into an empty 500.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "endpoints/http/context.hpp"
#include "endpoints/http/router.hpp"

namespace endpoints {

// The path and query of a request target; `ok` is false for a target that is
// not a path (after an absolute form's scheme and host) or holds a bad escape.
struct Target {
  std::string path;          // percent-decoded
  std::string_view rawPath;  // as the client sent it
  std::string_view query;
  bool ok = false;
};
Target splitTarget(std::string_view target);

// Whether a browser marks the request as sent by another site: its
// Sec-Fetch-Site says "cross-site", or its Origin names another scheme, host
// or port than the request's own Host (the forwarded host and scheme when
// it came through a proxy on this machine). A request with neither header
// (curl, scripts, other services) is never cross-site.
bool crossSite(const Request& request, bool fromLocalProxy);

// A request whose header block is in, on its way to its answer. Routing
// needs nothing of the body.
struct Routed {
  std::optional<Response> answer;  // set when no handler runs: 400, 403, 404, 414, a redirect
  Router::Match match;             // otherwise the route to run
  Target target;
};
// A change (any method but GET and HEAD) that a browser sent from another
// site is refused with 403 here; GET and HEAD outside the API go to the
// served files, when a directory is served.
Routed route(const Router& router, const Request& request, bool fromLocalProxy = false);

// The refusal of the route's guard, when it has one and refuses: the full
// answer, as for respond. Null when the request may go on.
std::optional<Response> refusal(const Router::Match& match, const Request& request, const Target& target,
                                std::string& failure);

// The full answer of a matched route: the guard (unless it already passed),
// the handler, recovery and the finishing headers, but not the log line.
// Sets `failure` to an abort's text.
Response respond(const Router::Match& match, const Request& request, Target& target, std::string& failure,
                 bool guardPassed = false);

// The answer for a request that reaches no handler (404, redirects, 400).
Response plainAnswer(http::status status, std::string body, unsigned version, bool keepAlive);

}  // namespace endpoints
