#pragma once
// The HTTP types every handler and helper of the API shares.
#include <boost/beast/http.hpp>
#include <string>

namespace endpoints {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

}  // namespace endpoints
