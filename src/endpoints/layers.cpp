#include "endpoints/layers.hpp"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <exception>

#include "endpoints/form.hpp"
#include "logging/logging.hpp"

namespace endpoints {
namespace {

std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d - %H:%M:%S", &tm);
  return buf;
}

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
    std::snprintf(buf, sizeof buf, "%.6gµs", ns / 1e3);
  } else {
    std::snprintf(buf, sizeof buf, "%.0fns", ns);
  }
  return buf;
}

const char* statusColour(unsigned status) {
  if (status >= 200 && status < 300) return "\033[97;42m";
  if (status >= 300 && status < 400) return "\033[90;47m";
  if (status >= 400 && status < 500) return "\033[90;43m";
  return "\033[97;41m";
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An IPv4 client reaching a dual-stack socket shows as ::ffff:a.b.c.d.
boost::asio::ip::address unmapped(const boost::asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
  return a;
}

}  // namespace

std::string loggableTarget(std::string_view target) {
  const size_t q = target.find('?');
  if (q == std::string_view::npos) return std::string(target);
  std::string out(target.substr(0, q + 1));
  std::string_view rest = target.substr(q + 1);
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
  if (rawPath.empty() || (rawPath.front() != '/' && rawPath != "*")) return t;
  auto path = pathUnescape(rawPath);
  if (!path) return t;
  t.path = std::move(*path);
  t.ok = true;
  return t;
}

std::string clientAddress(const Request& request, const boost::asio::ip::address& peer) {
  // Forwarding headers name the client only when a proxy we run sends them;
  // anyone else could write any address there.
  const boost::asio::ip::address direct = unmapped(peer);
  if (direct.is_loopback()) {
    const auto forwarded = request.find("X-Forwarded-For");
    if (forwarded != request.end()) {
      std::string_view first = forwarded->value();
      first = trimBlanks(first.substr(0, first.find(',')));
      if (!first.empty()) return std::string(first);
    }
    const auto real = request.find("X-Real-Ip");
    if (real != request.end() && !trimBlanks(real->value()).empty()) return std::string(trimBlanks(real->value()));
  }
  return direct.to_string();
}

void logRequest(std::chrono::steady_clock::duration took, unsigned status, std::string_view client,
                const Request& request, std::string_view failure) {
  static const bool colour = ::isatty(STDOUT_FILENO) == 1;
  char statusText[8];
  std::snprintf(statusText, sizeof statusText, " %3u ", status);
  char tookText[24];
  std::snprintf(tookText, sizeof tookText, "%13s", duration(took).c_str());
  std::string line = timestamp();
  line += " |";
  if (colour) line += statusColour(status);
  line += statusText;
  if (colour) line += "\033[0m";
  line += "| ";
  line += tookText;
  line += " | ";
  line += client;
  line += " | ";
  line += request.method_string();
  line += " \"";
  line += loggableTarget(request.target());
  line += '"';
  if (!failure.empty()) {
    line += " | ";
    line += failure;
  }
  line += '\n';
  logging::out(line);
}

std::string recoveryReport(std::string_view failure, std::string_view trace, const Request& request) {
  std::string report = timestamp() + " [Recovery] request aborted: ";
  report += failure;
  report += '\n';
  report += trace;
  report += request.method_string();
  report += ' ';
  report += loggableTarget(request.target());
  report += request.version() == 10 ? " HTTP/1.0\n" : " HTTP/1.1\n";
  for (const auto& h : request) {
    report += h.name_string();
    report += ": ";
    // Credentials stay out of logs.
    if (h.name() == http::field::authorization || h.name() == http::field::cookie)
      report += '*';
    else
      report += h.value();
    report += '\n';
  }
  report += '\n';
  return report;
}

std::string runRecovered(Handler handler, Context& context) {
  std::string failure, trace;
  try {
    handler(context);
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

Routed route(const Router& router, const Request& request) {
  Routed r;
  r.target = splitTarget(request.target());
  if (!r.target.ok) {
    r.answer = plainAnswer(http::status::bad_request, "400 Bad Request", request.version(), false);
    return r;
  }
  r.match = router.match(request.method(), r.target.path);
  if (r.match.kind == Router::Match::NotFound) {
    r.answer = plainAnswer(http::status::not_found, "404 page not found", request.version(), request.keep_alive());
  } else if (r.match.kind == Router::Match::Redirect) {
    std::string location = r.match.location;
    if (!r.target.query.empty()) location += "?" + std::string(r.target.query);
    r.answer = plainAnswer(request.method() == http::verb::get ? http::status::moved_permanently
                                                               : http::status::temporary_redirect,
                           "", request.version(), request.keep_alive());
    r.answer->set(http::field::location, location);
  }
  return r;
}

Response respond(const Router::Match& match, const Request& request, Target& target, std::string& failure) {
  Context context(request, std::move(target.path), target.query);
  for (const auto& [name, value] : match.params) context.setParam(name, value);
  failure = runRecovered(match.route->handler, context);
  Response& response = context.response();
  if (!context.answered()) context.text(http::status::ok, "", "");
  response.version(request.version());
  response.keep_alive(request.keep_alive());
  response.prepare_payload();
  return std::move(response);
}

Response plainAnswer(http::status status, std::string body, unsigned version, bool keepAlive) {
  Response response(status, version);
  if (!body.empty()) response.set(http::field::content_type, "text/plain");
  response.body() = std::move(body);
  response.keep_alive(keepAlive);
  response.prepare_payload();
  return response;
}

}  // namespace endpoints
