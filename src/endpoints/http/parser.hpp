#pragma once
// The request parser of the server: the HTTP library's own, with the limits
// and framing rules that it leaves to its user.
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "endpoints/http/http.hpp"

namespace endpoints {

// The HTTP library keeps each field's offsets in 16 bits and throws on a
// field of 64 KiB; a field is refused well before that. Redirect targets,
// which become a field of the answer, are held to the same limit.
inline constexpr size_t kFieldLimit = 32 * 1024;

class RequestParser : public http::request_parser<http::string_body> {
 public:
  RequestParser(size_t headerLimit, uint64_t bodyLimit) : headerLimit_(headerLimit) {
    header_limit(static_cast<std::uint32_t>(headerLimit));
    body_limit(bodyLimit);
  }

  // The framing was refused because the body uses a transfer coding that
  // this server cannot undo (501 rather than 400).
  bool unsupportedCoding() const { return unsupportedCoding_; }

 private:
  void on_field_impl(http::field name, boost::beast::string_view nameString, boost::beast::string_view value,
                     boost::beast::error_code& ec) override;
  void on_header_impl(boost::beast::error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, boost::beast::string_view extensions,
                            boost::beast::error_code& ec) override;

  // The HTTP library's own header limit bounds each span it parses at once,
  // and the fields it has parsed leave the span: the whole block is counted
  // here (the trailer of a chunked body too).
  const size_t headerLimit_;
  size_t headerBytes_ = 0;
  bool unsupportedCoding_ = false;
};

}  // namespace endpoints
