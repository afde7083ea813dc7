// Multipart bodies and the media types that name their boundary.
#include <cstdint>
#include <string>

#include "endpoints/http/mediatype.hpp"
#include "endpoints/http/multipart.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // First line: a Content-Type; the rest: the body.
  const size_t line = text.find('\n');
  const std::string_view contentType = text.substr(0, line);
  const std::string_view body = line == std::string_view::npos ? std::string_view() : text.substr(line + 1);
  (void)endpoints::mediaTypeOf(contentType);
  if (const auto media = endpoints::parseMediaType(contentType)) {
    if (const std::string* boundary = media->parameter("boundary"))
      (void)endpoints::parseMultipart(body, *boundary, 4096);
  }
  (void)endpoints::parseMultipart(body, "b", 4096);
  return 0;
}
