// Raw bytes through the whole request path: HTTP parsing with the server's
// limits, routing, binding and the handlers. No database is open, so every
// store aborts and is answered 500: the path up to the stores is what runs.
#include <unistd.h>

#include <boost/beast/http.hpp>
#include <cstdint>
#include <string>

#include "endpoints/endpoints.hpp"
#include "endpoints/http/parser.hpp"
#include "endpoints/http/pipeline.hpp"
#include "endpoints/http/requestlog.hpp"
#include "endpoints/http/server.hpp"

namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static endpoints::Router router = [] {
    endpoints::Router r;
    endpoints::registerRoutes(r);
    return r;
  }();
  static const endpoints::ServerOptions limits;
  boost::asio::const_buffer input(data, size);
  // Pipelined requests: parse and answer one after the other.
  while (input.size() > 0) {
    endpoints::RequestParser parser(limits.headerLimit, limits.bodyLimit);
    parser.eager(true);
    boost::beast::error_code ec;
    const size_t used = parser.put(input, ec);
    if (!ec && parser.got_some() && !parser.is_done()) parser.put_eof(ec);
    if (ec || !parser.is_done() || used == 0) return 0;
    input += used;
    const endpoints::Request request = parser.release();
    endpoints::Routed routed = endpoints::route(router, request);
    endpoints::Response response;
    if (routed.answer) {
      response = std::move(*routed.answer);
    } else {
      std::string failure;
      response = endpoints::respond(routed.match, request, routed.target, failure);
    }
    const unsigned status = response.result_int();
    if (status != 200 && status != 301 && status != 307 && status != 400 && status != 401 && status != 404 &&
        status != 414 && status != 500)
      __builtin_trap();
    if (status == 500 && !response.body().empty()) __builtin_trap();
    // Nothing the client sent may shape the answer's header block.
    const auto location = response.find(http::field::location);
    if (location != response.end() && (location->value().size() > endpoints::kFieldLimit ||
                                       location->value().find_first_of("\r\n") != std::string_view::npos))
      __builtin_trap();
  }
  return 0;
}
