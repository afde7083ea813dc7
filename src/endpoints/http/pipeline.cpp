/*
 * Turns a parsed request into an answer in up to three steps. route splits and matches the target,
 * adds the file fallback, and itself answers bad targets, cross-site writes, 404s and
 * trailing-slash redirects. For a found route the caller may then run refusal, which runs only the
 * guard, and respond, which runs the handler and also the guard unless guardPassed says it already
 * passed. Each step works on its own Context; runRecovered turns any exception into a logged 500,
 * and finished copies version and keep-alive and frames the body.
 */
#include "endpoints/http/pipeline.hpp"

#include <exception>

#include "endpoints/http/files.hpp"
#include "endpoints/http/form.hpp"
#include "endpoints/http/json.hpp"
#include "endpoints/http/parser.hpp"
#include "endpoints/http/requestlog.hpp"
#include "logging/logging.hpp"
#include "text/text.hpp"

namespace endpoints {

Target splitTarget(std::string_view target) {
  Target t;
  // An absolute form (proxies send one) carries scheme and host before the path.
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.substr(0, scheme.size()) == scheme) {
      target.remove_prefix(scheme.size());
      const size_t slash = target.find_first_of("/?");
      target.remove_prefix(slash == std::string_view::npos ? target.size() : slash);
      if (target.empty() || target.front() == '?') return t;
      break;
    }
  }
  const size_t q = target.find('?');
  const std::string_view rawPath = target.substr(0, q);
  if (q != std::string_view::npos) t.query = target.substr(q + 1);
  // "*" is accepted for the asterisk form; every other path must begin with "/".
  if (rawPath.empty() || (rawPath.front() != '/' && rawPath != "*")) return t;
  auto path = pathUnescape(rawPath);
  if (!path) return t;
  t.path = std::move(*path);
  t.rawPath = rawPath;
  t.ok = true;
  return t;
}

namespace {

std::string_view firstListItem(std::string_view value) { return text::trimBlanks(value.substr(0, value.find(','))); }

// scheme, host and port of an origin, the port filled in from the scheme
// when absent; none when the text is not an origin.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> originOf(std::string scheme, std::string_view authority) {
  Origin o{std::move(scheme), {}, {}};
  std::string_view host = authority, port;
  // The host keeps its brackets, and after "]" only nothing or a ":" port may follow; rfind would
  // otherwise split inside the address.
  if (!host.empty() && host.front() == '[') {  // an IPv6 literal
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!port.empty() && port.front() != ':') return std::nullopt;
    if (!port.empty()) port.remove_prefix(1);
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.empty()) return std::nullopt;
  o.host = text::lowered(host);
  o.port = port.empty() ? (o.scheme == "https" ? "443" : o.scheme == "http" ? "80" : "") : std::string(port);
  return o;
}

}  // namespace

bool crossSite(const Request& request, bool trustForwarding) {
  const auto site = request.find("Sec-Fetch-Site");
  // Only the value "cross-site" counts here; "same-site" and "none" fall through to the Origin
  // check, and a request without Origin is taken as same-site.
  if (site != request.end() && text::iequals(text::trimBlanks(site->value()), "cross-site")) return true;
  const auto origin = request.find(http::field::origin);
  if (origin == request.end()) return false;

  std::string scheme = "http";
  std::string_view authority;
  if (const auto host = request.find(http::field::host); host != request.end())
    authority = text::trimBlanks(host->value());
  // Only behind a trusted proxy do the forwarded headers replace the scheme and Host, and only
  // their first list item is used.
  if (trustForwarding) {
    if (const auto proto = request.find("X-Forwarded-Proto"); proto != request.end())
      scheme = text::lowered(firstListItem(proto->value()));
    if (const auto host = request.find("X-Forwarded-Host"); host != request.end())
      authority = firstListItem(host->value());
  }
  const std::optional<Origin> own = originOf(scheme, authority);

  // An opaque origin ("null": a sandboxed frame, a file) is another site too.
  const std::string_view text = text::trimBlanks(origin->value());
  const size_t separator = text.find("://");
  // A missing or unparseable Host leaves no own origin, and any Origin is then refused as foreign.
  if (separator == std::string_view::npos || !own) return true;
  const std::optional<Origin> sender = originOf(text::lowered(text.substr(0, separator)), text.substr(separator + 3));
  return !sender || !(*sender == *own);
}

namespace {

// Runs one step of a request. When it aborts, reports the failure on standard
// error (with credentials masked) and answers 500 with an empty body.
// Returns the failure's text for the log line, or empty.
template <class Run>
std::string runRecovered(Run run, Context& context) {
  std::string failure, trace;
  try {
    run();
    return {};
  } catch (const logging::Abort& e) {
    failure = e.what();
    trace = e.trace();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  logging::err(recoveryReport(failure, trace, context.request()));
  context.fail();
  return failure;
}

Context contextOf(const Router::Match& match, const Request& request, std::string path, std::string_view query) {
  Context context(request, std::move(path), query);
  for (const auto& [name, value] : match.params) context.setParam(name, value);
  return context;
}

Response finished(Context& context, const Request& request) {
  Response& response = context.response();
  // A step that wrote nothing answers an empty 200.
  if (!context.answered()) context.text(http::status::ok, "", "");
  response.version(request.version());
  response.keep_alive(request.keep_alive());
  response.prepare_payload();
  // The response is moved out of the context, which must not be used for it afterwards.
  return std::move(response);
}

// The Location of a trailing-slash redirect: the target as the client wrote
// it, less the slash (which it may have written as %2F). No decoded byte ever
// reaches a header: a decoded CR LF would split the answer, a decoded "?"
// would move the path into the query.
std::string redirectLocation(const Target& target) {
  std::string_view path = target.rawPath;
  // Expects rawPath to end in "/" or a three-byte escape of it; any other final byte is taken as
  // an escape, so "/a%2F" with query "x=1" gives "/a?x=1".
  path.remove_suffix(path.back() == '/' ? 1 : 3);
  std::string location(path);
  if (!target.query.empty()) {
    location += '?';
    location += target.query;
  }
  return location;
}

}  // namespace

Routed route(const Router& router, const Request& request, bool fromLocalProxy) {
  Routed r;
  r.target = splitTarget(request.target());
  if (!r.target.ok) {
    // An unusable target also closes the connection, keep-alive being forced off.
    r.answer = plainAnswer(http::status::bad_request, "400 Bad Request", request.version(), false);
    return r;
  }
  const http::verb method = request.method();
  r.match = router.match(method, r.target.path);
  const bool reading = method == http::verb::get || method == http::verb::head;
  // Unrouted GET and HEAD paths that the file store covers are served through one static route
  // without a guard.
  if (r.match.kind == Router::Match::NotFound && reading && files::covers(r.target.path)) {
    static const Route kFiles{http::verb::get, "", files::Get, Lane::Workers, nullptr};
    r.match.kind = Router::Match::Found;
    r.match.route = &kFiles;
  }
  // The check runs only for found routes that may change state; redirects, 404s and GET or HEAD
  // are answered whatever their origin.
  if (r.match.kind == Router::Match::Found && !reading && crossSite(request, fromLocalProxy)) {
    // Another site's page must not change anything with this browser's session.
    r.answer = plainAnswer(http::status::forbidden, "", request.version(), request.keep_alive());
    r.answer->set(http::field::content_type, "application/json; charset=utf-8");
    r.answer->body() = errorBody("cross-site request refused");
    r.answer->prepare_payload();
    return r;
  }
  if (r.match.kind == Router::Match::NotFound) {
    r.answer = plainAnswer(http::status::not_found, "404 page not found", request.version(), request.keep_alive());
  } else if (r.match.kind == Router::Match::Redirect) {
    std::string location = redirectLocation(r.target);
    // The location becomes a header field, so past kFieldLimit the redirect is refused as 414
    // instead.
    if (location.size() > kFieldLimit) {
      r.answer = plainAnswer(http::status::uri_too_long, "414 URI Too Long", request.version(), request.keep_alive());
      return r;
    }
    // GET gets 301; every other method, HEAD included, gets 307, which keeps the method and the
    // body.
    r.answer = plainAnswer(
        request.method() == http::verb::get ? http::status::moved_permanently : http::status::temporary_redirect, "",
        request.version(), request.keep_alive());
    r.answer->set(http::field::location, location);
  }
  // For a found route no answer is set; the caller goes on with refusal and respond.
  return r;
}

std::optional<Response> refusal(const Router::Match& match, const Request& request, const Target& target,
                                std::string& failure) {
  const Guard guard = match.route->guard;
  if (!guard) return std::nullopt;
  Context context = contextOf(match, request, target.path, target.query);
  bool passed = false;
  failure = runRecovered([&] { passed = guard(context); }, context);
  // A guard that returned false or threw ends the request here with whatever its context holds, an
  // empty 200 if it answered nothing.
  if (passed && failure.empty()) return std::nullopt;
  return finished(context, request);
}

Response respond(const Router::Match& match, const Request& request, Target& target, std::string& failure,
                 bool guardPassed) {
  // The path is moved out of target, which is left without it.
  Context context = contextOf(match, request, std::move(target.path), target.query);
  const Route& route = *match.route;
  failure = runRecovered(
      [&] {
        // With guardPassed false the guard runs inside the same recovered step; a false result
        // skips the handler and keeps what the guard wrote.
        if (!guardPassed && route.guard && !route.guard(context)) return;
        route.handler(context);
      },
      context);
  return finished(context, request);
}

Response plainAnswer(http::status status, std::string body, unsigned version, bool keepAlive) {
  Response response(status, version);
  // Content-Type is set only when there is a body.
  if (!body.empty()) response.set(http::field::content_type, "text/plain");
  response.body() = std::move(body);
  response.keep_alive(keepAlive);
  response.prepare_payload();
  return response;
}

}  // namespace endpoints
