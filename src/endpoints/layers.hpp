#pragma once
// The two layers every request passes before its handler: the request log
// and the recovery that turns an aborted request into an empty 500.
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "endpoints/context.hpp"
#include "endpoints/router.hpp"

namespace endpoints {

// The path and query of a request target; `ok` is false for a target that is
// not a path (after an absolute form's scheme and host) or holds a bad escape.
struct Target {
  std::string path;  // percent-decoded
  std::string_view rawPath;  // as the client sent it
  std::string_view query;
  bool ok = false;
};
Target splitTarget(std::string_view target);

// The request target as logs show it: the values of "password" and "token"
// in the query string are masked.
std::string loggableTarget(std::string_view target);

// Forwarding headers count only when a proxy on this machine sends them:
// anyone else could write anything there.
bool fromLocalProxy(const boost::asio::ip::address& peer);

// The client as the log names it: the address that a proxy on this machine
// appended to the forwarding header, else the peer.
std::string clientAddress(const Request& request, const boost::asio::ip::address& peer);

// Whether a browser marks the request as sent by another site: its
// Sec-Fetch-Site says "cross-site", or its Origin names another scheme, host
// or port than the request's own Host (the forwarded host and scheme when
// it came through a proxy on this machine). A request with neither header
// (curl, scripts, other services) is never cross-site.
bool crossSite(const Request& request, bool fromLocalProxy);

// One line on standard output once the request is answered.
void logRequest(std::chrono::steady_clock::duration took, unsigned status, std::string_view client,
                const Request& request, std::string_view failure);

// Reports on standard error a failure that ended a connection outside any
// handler.
void reportDropped(std::string_view failure);

// The recovery report of a failure, as written to standard error.
std::string recoveryReport(std::string_view failure, std::string_view trace, const Request& request);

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
