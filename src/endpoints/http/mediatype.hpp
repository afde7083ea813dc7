#pragma once
// Content-Type values: the quick media type that chooses a binding, and a
// careful parse that validates the header and yields its parameters (the
// multipart boundary). Part headers' Content-Disposition share the grammar.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace endpoints {

struct MediaType {
  // "type/subtype" lower-cased; for a disposition the one token, lower-cased.
  std::string type;
  // Names lower-cased, values as sent (quoted strings unquoted), in order.
  std::vector<std::pair<std::string, std::string>> parameters;

  // The value of the named parameter (lower-case name), or null.
  const std::string* parameter(std::string_view name) const;
};

// The Content-Type value up to the first blank or ";", letter case kept.
std::string_view mediaTypeOf(std::string_view contentType);

// type "/" subtype *( ";" name "=" ( token / quoted-string ) ), blanks around
// the separators and the whole allowed. A malformed or duplicate parameter
// fails; trailing semicolons are tolerated.
std::optional<MediaType> parseMediaType(std::string_view text);

// The same grammar with a single token in front, as in "form-data; name=x".
std::optional<MediaType> parseDisposition(std::string_view text);

}  // namespace endpoints
