#include "endpoints/http/cookies.hpp"

#include "endpoints/http/form.hpp"
#include "text/text.hpp"

namespace endpoints {
namespace {

// RFC 6265 cookie-octets, plus the blank, which browsers let through.
bool cookieValue(std::string_view value) {
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E || c == '"' || c == ';' || c == '\\') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> readCookie(const Request& request, std::string_view name) {
  if (name.empty()) return std::nullopt;  // no cookie has an empty name
  const auto [first, last] = request.equal_range(http::field::cookie);
  for (auto header = first; header != last; ++header) {
    std::string_view line(header->value().data(), header->value().size());
    while (!line.empty()) {
      const size_t semicolon = line.find(';');
      const std::string_view piece = text::trimBlanks(line.substr(0, semicolon));
      line = semicolon == std::string_view::npos ? std::string_view{} : line.substr(semicolon + 1);
      if (piece.empty()) continue;
      const size_t eq = piece.find('=');
      if (text::trimBlanks(piece.substr(0, eq)) != name) continue;
      std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (!cookieValue(value)) continue;
      // A broken escape still means the client sent the cookie: it reads as
      // an empty token, which no session holds.
      return queryUnescape(value).value_or(std::string());
    }
  }
  return std::nullopt;
}

std::string sessionCookie(std::string_view name, std::string_view value, int maxAge) {
  std::string cookie;
  cookie.reserve(name.size() + value.size() + 32);
  cookie.append(name).append("=").append(queryEscape(value)).append("; Path=/");
  if (maxAge > 0)
    cookie.append("; Max-Age=").append(std::to_string(maxAge));
  else if (maxAge < 0)
    cookie.append("; Max-Age=0");
  return cookie;
}

}  // namespace endpoints
