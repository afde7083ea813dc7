#pragma once
// What a handler sees of one request, and the answer it builds.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "endpoints/http/http.hpp"

namespace endpoints {

class Context {
 public:
  Context(const Request& request, std::string path, std::string_view query)
      : request_(request), path_(std::move(path)), query_(query) {}

  const Request& request() const { return request_; }
  // The percent-decoded path and the raw query string (without "?").
  std::string_view path() const { return path_; }
  std::string_view rawQuery() const { return query_; }

  // The value of a named path segment such as ":id"; empty when absent.
  std::string_view param(std::string_view name) const {
    for (const auto& [n, v] : params_)
      if (n == name) return v;
    return {};
  }
  void setParam(std::string_view name, std::string value) { params_.emplace_back(name, std::move(value)); }

  // Answers with a JSON body ("application/json; charset=utf-8").
  void json(http::status status, std::string body);
  // Answers with a body of the given content type.
  void text(http::status status, std::string body, std::string_view contentType);
  // Drops whatever was answered so far for an empty 500.
  void fail() {
    response_ = Response{};
    response_.result(http::status::internal_server_error);
    answered_ = true;
  }
  // Answers with a status alone: no body, no content type.
  void empty(http::status status) {
    response_.result(status);
    answered_ = true;
  }
  void header(http::field name, std::string_view value) { response_.set(name, value); }
  void header(std::string_view name, std::string_view value) { response_.set(name, value); }
  void addHeader(http::field name, std::string_view value) { response_.insert(name, value); }

  Response& response() { return response_; }
  bool answered() const { return answered_; }

 private:
  const Request& request_;
  std::string path_;
  std::string_view query_;
  std::vector<std::pair<std::string_view, std::string>> params_;
  Response response_;
  bool answered_ = false;
};

}  // namespace endpoints
