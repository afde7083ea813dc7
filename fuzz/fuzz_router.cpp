// Request targets through the path decoding and the real route table.
#include <cstdint>
#include <string>

#include "endpoints/endpoints.hpp"
#include "endpoints/http/pipeline.hpp"
#include "endpoints/http/requestlog.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static endpoints::Router router = [] {
    endpoints::Router r;
    endpoints::registerRoutes(r);
    return r;
  }();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const endpoints::Target target = endpoints::splitTarget(text);
  // Targets that splitTarget rejects never reach the router.
  if (!target.ok) return 0;
  for (auto method : {endpoints::http::verb::get, endpoints::http::verb::post}) {
    const auto match = router.match(method, target.path);
    // A route that is found must be registered for the method that was asked.
    if (match.kind == endpoints::Router::Match::Found && match.route->method != method) __builtin_trap();
    // A redirect drops only a trailing slash: "/x/" must redirect to "/x".
    if (match.kind == endpoints::Router::Match::Redirect && match.location + "/" != target.path) __builtin_trap();
  }
  return 0;
}
