#pragma once
// Reading a cookie from a request and writing the session cookie.
#include <optional>
#include <string>
#include <string_view>

#include "endpoints/http/http.hpp"

namespace endpoints {

// The first acceptable cookie of that name over all Cookie headers in order,
// its value query-unescaped; a value that cannot be unescaped reads as the
// empty text. Null when the request carries no acceptable cookie of the name.
std::optional<std::string> readCookie(const Request& request, std::string_view name);

// A Set-Cookie value: NAME=VALUE; Path=/; Max-Age=N with the value
// query-escaped. A zero maxAge writes no Max-Age, a negative one Max-Age=0.
std::string sessionCookie(std::string_view name, std::string_view value, int maxAge);

}  // namespace endpoints
