/*
 * Fills the context's response with a status, a Content-Type and a body, and marks it answered;
 * json passes a fixed JSON media type.
 */
#include "endpoints/http/context.hpp"

namespace endpoints {

void Context::json(http::status status, std::string body) {
  text(status, std::move(body), "application/json; charset=utf-8");
}

void Context::text(http::status status, std::string body, std::string_view contentType) {
  response_.result(status);
  response_.set(http::field::content_type, contentType);
  response_.body() = std::move(body);
  answered_ = true;
}

}  // namespace endpoints
