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
  std::string_view query;
  bool ok = false;
};
Target splitTarget(std::string_view target);

// The request target as logs show it: the values of "password" and "token"
// in the query string are masked.
std::string loggableTarget(std::string_view target);

// The client as the log names it: a forwarding header's first address when
// the request came through a proxy on this machine, else the peer.
std::string clientAddress(const Request& request, const boost::asio::ip::address& peer);

// One line on standard output once the request is answered.
void logRequest(std::chrono::steady_clock::duration took, unsigned status, std::string_view client,
                const Request& request, std::string_view failure);

// Runs the handler. When it aborts, reports the failure on standard error
// (with credentials masked) and answers 500 with an empty body. Returns the
// failure's text for the log line, or empty.
std::string runRecovered(Handler handler, Context& context);

// The recovery report of a failure, as written to standard error.
std::string recoveryReport(std::string_view failure, std::string_view trace, const Request& request);

// A request read whole, on its way to its answer.
struct Routed {
  std::optional<Response> answer;  // set when no handler runs: 400, 404, a redirect
  Router::Match match;             // otherwise the route to run
  Target target;
};
Routed route(const Router& router, const Request& request);

// The full answer of a matched route: handler, recovery and the finishing
// headers, but not the log line. Sets `failure` to an abort's text.
Response respond(const Router::Match& match, const Request& request, Target& target, std::string& failure);

// The answer for a request that reaches no handler (404, redirects, 400).
Response plainAnswer(http::status status, std::string body, unsigned version, bool keepAlive);

}  // namespace endpoints
