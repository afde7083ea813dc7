// Cookie headers: the session cookie is read from whatever arrives.
#include <cstdint>
#include <string>

#include "endpoints/http/cookies.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  endpoints::Request request;
  // Each line is one Cookie header.
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    const std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.find('\r') == std::string_view::npos && line.find('\0') == std::string_view::npos)
      request.insert(endpoints::http::field::cookie, line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (const auto token = endpoints::readCookie(request, "token")) {
    // A value written as a cookie reads back the same.
    endpoints::Request again;
    const std::string header = endpoints::sessionCookie("token", *token, 3600);
    again.set(endpoints::http::field::cookie, header.substr(0, header.find(';')));
    if (endpoints::readCookie(again, "token") != token) __builtin_trap();
  }
  return 0;
}
