/*
 * Formats what the request log and the recovery reports show of a request. loggableTarget masks
 * credentials in the query, clientAddress chooses which address names the client, and logRequest
 * and recoveryReport assemble the text. Every byte taken from the client passes through
 * text::escapeControls before it is written. The timestamps are in UTC.
 */
#include "endpoints/http/requestlog.hpp"

#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "endpoints/http/form.hpp"
#include "logging/logging.hpp"
#include "text/text.hpp"

namespace endpoints {
namespace {

// UTC wall-clock time to the second, as "year/month/day - hour:minute:second"; the prefix of every
// log line and report.
std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d - %H:%M:%S", &tm);
  return buf;
}

// Picks the largest unit that fits: 90 s gives "1m30s", 1.5e9 ns gives "1.5s", 2500 ns gives
// "2.5µs", and 800 ns gives "800ns". From a minute up, the seconds are truncated, not rounded.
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

// Green for 2xx, white for 3xx and yellow for 4xx; anything else, 1xx included, shows red.
const char* statusColour(unsigned status) {
  if (status >= 200 && status < 300) return "\033[97;42m";
  if (status >= 300 && status < 400) return "\033[90;47m";
  if (status >= 400 && status < 500) return "\033[90;43m";
  return "\033[97;41m";
}

// An IPv4 client reaching a dual-stack socket shows as ::ffff:a.b.c.d.
boost::asio::ip::address unmapped(const boost::asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
  return a;
}

}  // namespace

// Keeps the pairs in their order and masks only the value: "/a?x=1&password=s" gives
// "/a?x=1&password=*". The key is unescaped first, so "pass%77ord" is masked too. A pair with no
// '=' is kept as it is. A target ending in a bare "?" comes back unchanged.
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
    if (real != request.end() && !text::trimBlanks(real->value()).empty())
      return std::string(text::trimBlanks(real->value()));
  }
  return direct.to_string();
}

void logRequest(std::chrono::steady_clock::duration took, unsigned status, std::string_view client,
                const Request& request, std::string_view failure) {
  // Computed once per process: colour codes are added only when standard output is a terminal.
  static const bool colour = ::isatty(STDOUT_FILENO) == 1;
  char statusText[8];
  // The status is padded to three places and the duration right-aligned to 13 characters, so the
  // columns line up.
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

// The request line and every header are written in the order received, followed by a blank line.
// Any version other than 10 is written as HTTP/1.1.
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

}  // namespace endpoints
