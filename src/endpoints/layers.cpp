/*
 * Turns a request's header block into either a ready answer or a matched route, runs guards and
 * handlers under recovery, and writes the request log and the recovery reports. route() goes
 * first: it splits the target, matches it, falls back to the served files for GET and HEAD,
 * refuses cross-site changes and builds the 400, 403, 404, 414 and redirect answers. When it
 * leaves no answer, refusal() may run the guard alone and respond() then runs guard and handler
 * through runRecovered, and finished() gives every handled answer the request's version and
 * keep-alive. Client text reaching a log is escaped, and credentials are masked.
 */
#include "endpoints/layers.hpp"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <exception>

#include "endpoints/files.hpp"
#include "endpoints/form.hpp"
#include "endpoints/json.hpp"
#include "endpoints/parser.hpp"
#include "logging/logging.hpp"
#include "text/text.hpp"

namespace endpoints {
namespace {

// UTC through gmtime_r, which writes into the caller's tm instead of shared storage; "YYYY/MM/DD -
// HH:MM:SS" is 21 characters, well inside the 32-byte buffer.
std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d - %H:%M:%S", &tm);
  return buf;
}

// Picks the largest unit that fits, with at most six significant digits: 90.5 s gives "1m30s" (the
// fraction dropped), 2.5 s gives "2.5s", 1.5 ms (1.5e6 ns) gives "1.5ms", 750 ns gives "750ns".
std::string duration(std::chrono::steady_clock::duration d) {
  using namespace std::chrono;
  char buf[48];
  const double ns = static_cast<double>(duration_cast<nanoseconds>(d).count());
  if (d >= minutes(1)) {
    const auto s = duration_cast<seconds>(d).count();  // whole seconds past a minute
    std::snprintf(buf, sizeof buf, "%lldm%llds", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  } else if (ns >= 1e9) {
    std::snprintf(buf, sizeof buf, "%.6gs", ns / 1e9);
  } else if (ns >= 1e6) {
    std::snprintf(buf, sizeof buf, "%.6gms", ns / 1e6);
  } else if (ns >= 1e3) {
    // "µs" takes two bytes in UTF-8, which the 48-byte buffer allows for.
    std::snprintf(buf, sizeof buf, "%.6gµs", ns / 1e3);
  } else {
    std::snprintf(buf, sizeof buf, "%.0fns", ns);
  }
  return buf;
}

// ANSI background colours: green for 2xx, white for 3xx, yellow for 4xx; 1xx, 5xx and anything
// else fall through to red.
const char* statusColour(unsigned status) {
  if (status >= 200 && status < 300) return "\033[97;42m";
  if (status >= 300 && status < 400) return "\033[90;47m";
  if (status >= 400 && status < 500) return "\033[90;43m";
  return "\033[97;41m";
}

// An IPv4 client reaching a dual-stack socket shows as ::ffff:a.b.c.d.
boost::asio::ip::address unmapped(const boost::asio::ip::address& a) {
  // Unmapping lets the loopback test and the logged address treat an IPv4 client the same on
  // either kind of socket.
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
  return a;
}

}  // namespace

// Keeps everything up to and including the '?', then rebuilds the query pair by pair, joined with
// '&'. The key is unescaped before the test, so "pass%77ord=x" is masked as well. Example:
// "/login?user=a&password=s3" becomes "/login?user=a&password=*". A pair without '=', an empty
// pair from "&&", or a key that fails to unescape is copied unchanged.
std::string loggableTarget(std::string_view target) {
  const size_t q = target.find('?');
  if (q == std::string_view::npos) return std::string(target);
  std::string out(target.substr(0, q + 1));
  std::string_view rest = target.substr(q + 1);
  // `first` keeps a '&' from going before the first pair; the loop ends only at the break after
  // the last pair.
  for (bool first = true;; first = false) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    if (!first) out += '&';
    const size_t eq = pair.find('=');
    const auto key = queryUnescape(pair.substr(0, eq));
    // A password or token sent in the query string stays out of the logs.
    if (eq != std::string_view::npos && key && (*key == "password" || *key == "token")) {
      out += pair.substr(0, eq + 1);
      out += '*';
    } else {
      out += pair;
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

Target splitTarget(std::string_view target) {
  Target t;
  // An absolute form (proxies send one) carries scheme and host before the path.
  for (std::string_view scheme : {"http://", "https://"}) {
    // The scheme comparison is case-sensitive; an upper-case scheme is not stripped and then fails
    // the leading-slash test below.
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
  // The query is set before the path is checked, so a failed target may still carry its query.
  if (q != std::string_view::npos) t.query = target.substr(q + 1);
  // Only a path starting with '/' or exactly "*" is accepted.
  if (rawPath.empty() || (rawPath.front() != '/' && rawPath != "*")) return t;
  auto path = pathUnescape(rawPath);
  if (!path) return t;
  t.path = std::move(*path);
  t.rawPath = rawPath;
  t.ok = true;
  return t;
}

bool fromLocalProxy(const boost::asio::ip::address& peer) { return unmapped(peer).is_loopback(); }

std::string clientAddress(const Request& request, const boost::asio::ip::address& peer) {
  // Only the entry that our proxy appended names the client: the ones before
  // it came from the client and could name any address.
  const boost::asio::ip::address direct = unmapped(peer);
  if (direct.is_loopback()) {
    std::string_view appended;
    for (auto [it, end] = request.equal_range("X-Forwarded-For"); it != end; ++it) appended = it->value();
    const size_t comma = appended.rfind(',');
    appended = text::trimBlanks(comma == std::string_view::npos ? appended : appended.substr(comma + 1));
    if (!appended.empty()) return std::string(appended);
    const auto real = request.find("X-Real-Ip");
    if (real != request.end() && !text::trimBlanks(real->value()).empty()) return std::string(text::trimBlanks(real->value()));
  }
  return direct.to_string();
}

namespace {

// "https, http" gives "https".
std::string_view firstListItem(std::string_view value) { return text::trimBlanks(value.substr(0, value.find(','))); }

// scheme, host and port of an origin, the port filled in from the scheme
// when absent; none when the text is not an origin.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

// A bracketed IPv6 host keeps its brackets, and after ']' only nothing or ":port" is accepted;
// otherwise the last colon splits off the port. "Site.test:8080" with "http" gives host
// "site.test", port "8080"; "[::1]" with "https" gives port "443". A trailing colon leaves an
// empty port and so the default. The port text is not checked to be numeric, and an unknown scheme
// without a port gets an empty one.
std::optional<Origin> originOf(std::string scheme, std::string_view authority) {
  Origin o{std::move(scheme), {}, {}};
  std::string_view host = authority, port;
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

// Sec-Fetch-Site decides only when it says "cross-site"; "same-site" or "none" still fall through
// to the Origin comparison. Without Origin the request passes.
bool crossSite(const Request& request, bool trustForwarding) {
  const auto site = request.find("Sec-Fetch-Site");
  if (site != request.end() && text::iequals(text::trimBlanks(site->value()), "cross-site")) return true;
  const auto origin = request.find(http::field::origin);
  if (origin == request.end()) return false;

  std::string scheme = "http";
  std::string_view authority;
  if (const auto host = request.find(http::field::host); host != request.end()) authority = text::trimBlanks(host->value());
  if (trustForwarding) {
    if (const auto proto = request.find("X-Forwarded-Proto"); proto != request.end())
      scheme = text::lowered(firstListItem(proto->value()));
    if (const auto host = request.find("X-Forwarded-Host"); host != request.end())
      authority = firstListItem(host->value());
  }
  // With no usable Host (nor forwarded host) `own` is empty, and then any request carrying an
  // Origin is treated as cross-site.
  const std::optional<Origin> own = originOf(scheme, authority);

  // An opaque origin ("null": a sandboxed frame, a file) is another site too.
  const std::string_view text = text::trimBlanks(origin->value());
  const size_t separator = text.find("://");
  if (separator == std::string_view::npos || !own) return true;
  const std::optional<Origin> sender = originOf(text::lowered(text.substr(0, separator)), text.substr(separator + 3));
  return !sender || !(*sender == *own);
}

void logRequest(std::chrono::steady_clock::duration took, unsigned status, std::string_view client,
                const Request& request, std::string_view failure) {
  // Decided once per process, on the first call: colour codes only when standard output is a
  // terminal.
  static const bool colour = ::isatty(STDOUT_FILENO) == 1;
  char statusText[8];
  // " %3u " needs six bytes with its terminator; snprintf truncates rather than overruns if a
  // status had more digits.
  std::snprintf(statusText, sizeof statusText, " %3u ", status);
  char tookText[24];
  std::snprintf(tookText, sizeof tookText, "%13s", duration(took).c_str());
  // Field order: timestamp | status | duration right-aligned in 13 columns | client | method
  // "target", then | failure when there is one; the whole line goes out in one logging::out call.
  std::string line = timestamp();
  line += " |";
  if (colour) line += statusColour(status);
  line += statusText;
  if (colour) line += "\033[0m";
  line += "| ";
  line += tookText;
  line += " | ";
  // What a client sent cannot start a line of its own nor reach a terminal.
  line += text::escapeControls(client);
  line += " | ";
  line += text::escapeControls(request.method_string());
  line += " \"";
  line += text::escapeControls(loggableTarget(request.target()));
  line += '"';
  if (!failure.empty()) {
    line += " | ";
    line += text::escapeControls(failure);
  }
  line += '\n';
  logging::out(line);
}

void reportDropped(std::string_view failure) {
  logging::err(timestamp() + " [Recovery] connection dropped: " + text::escapeControls(failure) + "\n");
}

// Layout: a heading line with the failure, the trace as given, the request line with the masked
// target (version 10 shows as HTTP/1.0, any other as HTTP/1.1), each header, then a blank line;
// the body is not included.
std::string recoveryReport(std::string_view failure, std::string_view trace, const Request& request) {
  std::string report = timestamp() + " [Recovery] request aborted: ";
  report += text::escapeControls(failure);
  report += '\n';
  report += trace;
  report += text::escapeControls(request.method_string());
  report += ' ';
  report += text::escapeControls(loggableTarget(request.target()));
  report += request.version() == 10 ? " HTTP/1.0\n" : " HTTP/1.1\n";
  for (const auto& h : request) {
    report += text::escapeControls(h.name_string());
    report += ": ";
    // Credentials stay out of logs.
    if (h.name() == http::field::authorization || h.name() == http::field::cookie)
      report += '*';
    else
      report += text::escapeControls(h.value());
    report += '\n';
  }
  report += '\n';
  return report;
}

namespace {

// Runs one step of a request. When it aborts, reports the failure on standard
// error (with credentials masked) and answers 500 with an empty body.
// Returns the failure's text for the log line, or empty.
template <class Run>
std::string runRecovered(Run run, Context& context) {
  // logging::Abort is caught first so its trace is kept; other exceptions give the report no
  // trace, and a non-exception throw is named "unknown failure".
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

// The route's captured parameters are copied into the new context under their names.
Context contextOf(const Router::Match& match, const Request& request, std::string path, std::string_view query) {
  Context context(request, std::move(path), query);
  for (const auto& [name, value] : match.params) context.setParam(name, value);
  return context;
}

// A handler or guard that answered nothing gives 200 with an empty body. Version and keep-alive
// mirror the request, and prepare_payload sets the length. The response is moved out of the
// context, which must not be used afterwards.
Response finished(Context& context, const Request& request) {
  Response& response = context.response();
  if (!context.answered()) context.text(http::status::ok, "", "");
  response.version(request.version());
  response.keep_alive(request.keep_alive());
  response.prepare_payload();
  return std::move(response);
}

// The Location of a trailing-slash redirect: the target as the client wrote
// it, less the slash (which it may have written as %2F). No decoded byte ever
// reaches a header: a decoded CR LF would split the answer, a decoded "?"
// would move the path into the query.
std::string redirectLocation(const Target& target) {
  // Assumes the path ends in '/' or in a three-character escaped slash ("%2F" or "%2f"):
  // "/teams/?page=2" gives "/teams?page=2", "/teams%2F" gives "/teams". The query is copied as
  // sent.
  std::string_view path = target.rawPath;
  path.remove_suffix(path.back() == '/' ? 1 : 3);
  std::string location(path);
  if (!target.query.empty()) {
    location += '?';
    location += target.query;
  }
  return location;
}

}  // namespace

// The order matters: a bad target is answered before matching, the files fallback replaces only
// NotFound (never a Redirect), and the cross-site refusal applies only to a Found route, so an
// unknown path for POST still gets 404.
Routed route(const Router& router, const Request& request, bool fromLocalProxy) {
  Routed r;
  r.target = splitTarget(request.target());
  if (!r.target.ok) {
    // A target that cannot be read also closes the connection: keep-alive is false here only.
    r.answer = plainAnswer(http::status::bad_request, "400 Bad Request", request.version(), false);
    return r;
  }
  const http::verb method = request.method();
  r.match = router.match(method, r.target.path);
  const bool reading = method == http::verb::get || method == http::verb::head;
  if (r.match.kind == Router::Match::NotFound && reading && files::covers(r.target.path)) {
    // A static route for the served files, built once: GET, the worker lane, no guard; HEAD
    // reaches it too.
    static const Route kFiles{http::verb::get, "", files::Get, Lane::Workers, nullptr};
    r.match.kind = Router::Match::Found;
    r.match.route = &kFiles;
  }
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
    if (location.size() > kFieldLimit) {
      r.answer = plainAnswer(http::status::uri_too_long, "414 URI Too Long", request.version(), request.keep_alive());
      return r;
    }
    // GET gets 301; every other method, HEAD included, gets 307, which keeps the method and body
    // on the repeated request.
    r.answer = plainAnswer(request.method() == http::verb::get ? http::status::moved_permanently
                                                               : http::status::temporary_redirect,
                           "", request.version(), request.keep_alive());
    r.answer->set(http::field::location, location);
  }
  // For a Found route without refusal, `answer` stays empty and the caller goes on to refusal()
  // and respond().
  return r;
}

// The request may go on only when the guard returns true without aborting. A guard that returns
// false without answering yields an empty 200 through finished(). The path is copied here because
// target stays in use for respond().
std::optional<Response> refusal(const Router::Match& match, const Request& request, const Target& target,
                                std::string& failure) {
  const Guard guard = match.route->guard;
  if (!guard) return std::nullopt;
  Context context = contextOf(match, request, target.path, target.query);
  bool passed = false;
  failure = runRecovered([&] { passed = guard(context); }, context);
  if (passed && failure.empty()) return std::nullopt;
  return finished(context, request);
}

// Moves target.path into the context, so target.path is not usable afterwards and respond must
// come after refusal. guardPassed skips the guard once refusal() has run it; a guard that fails
// here stops the handler and its own answer stands.
Response respond(const Router::Match& match, const Request& request, Target& target, std::string& failure,
                 bool guardPassed) {
  Context context = contextOf(match, request, std::move(target.path), target.query);
  const Route& route = *match.route;
  failure = runRecovered(
      [&] {
        if (!guardPassed && route.guard && !route.guard(context)) return;
        route.handler(context);
      },
      context);
  return finished(context, request);
}

Response plainAnswer(http::status status, std::string body, unsigned version, bool keepAlive) {
  Response response(status, version);
  // Content-Type is set only when there is a body; redirects and the bare 403 are sent without one
  // from here.
  if (!body.empty()) response.set(http::field::content_type, "text/plain");
  response.body() = std::move(body);
  response.keep_alive(keepAlive);
  response.prepare_payload();
  return response;
}

}  // namespace endpoints
