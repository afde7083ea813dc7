#include "endpoints/http/parser.hpp"
#include "text/text.hpp"

namespace endpoints {
void RequestParser::on_field_impl(http::field name, boost::beast::string_view nameString,
                                  boost::beast::string_view value, boost::beast::error_code& ec) {
  if (headerBytes_ == 0) {
    const auto& request = get();
    headerBytes_ =
        request.method_string().size() + request.target().size() + std::string_view(" HTTP/1.1\r\n\r\n").size();
  }
  headerBytes_ += nameString.size() + value.size() + std::string_view(": \r\n").size();
  if (nameString.size() > kFieldLimit || value.size() > kFieldLimit || headerBytes_ > headerLimit_) {
    ec = http::error::header_limit;
    return;
  }
  get().insert(name, nameString, value);
}

// A body whose end the server and a proxy in front of it could see at
// different places lets one request hide another. The only transfer coding
// taken is a single "chunked", on HTTP/1.1, without a Content-Length
// (RFC 9112 section 6).
void RequestParser::on_header_impl(boost::beast::error_code& ec) {
  ec = {};
  const auto& request = get();
  auto [first, last] = request.equal_range(http::field::transfer_encoding);
  if (first == last) return;
  int codings = 0, chunkedCodings = 0;
  bool finalChunked = false;
  for (auto it = first; it != last; ++it) {
    std::string_view list = it->value();
    while (!list.empty()) {
      const size_t comma = list.find(',');
      const std::string_view coding = text::trimBlanks(list.substr(0, comma));
      list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
      if (coding.empty()) continue;
      ++codings;
      finalChunked = text::iequals(coding, "chunked");
      chunkedCodings += finalChunked;
    }
  }
  const bool sound = finalChunked && chunkedCodings == 1 && this->chunked() && request.version() >= 11 &&
                     request.find(http::field::content_length) == request.end();
  if (sound && codings == 1) return;
  // Codings before the final "chunked" frame the body well, but cannot be undone here.
  unsupportedCoding_ = sound;
  ec = http::error::bad_transfer_encoding;
}

void RequestParser::on_chunk_header_impl(std::uint64_t, boost::beast::string_view extensions,
                                         boost::beast::error_code& ec) {
  if (extensions.size() > kFieldLimit) ec = http::error::bad_chunk_extension;
}

}  // namespace endpoints
