/*
 * Parses media-type and disposition header values with one hand-written scanner. parse walks the
 * text with a shared position: a token, an optional "/" subtype, then name=value parameters whose
 * values are tokens or quoted strings. Both public parsers call it and differ only in whether the
 * subtype is required. mediaTypeOf is a plain cut that validates nothing.
 */
#include "endpoints/http/mediatype.hpp"
#include "text/text.hpp"

namespace endpoints {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// MIME token characters: printable ASCII except the blank and the specials.
bool tokenChar(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  // Control bytes, the blank, DEL and every byte above 0x7F fall out here, so a token never holds
  // a non-ASCII byte.
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '/':
    case '[':
    case ']':
    case '?':
    case '=':
      return false;
    default:
      return true;
  }
}

void skipBlanks(std::string_view text, size_t& pos) {
  while (pos < text.size() && blank(text[pos])) ++pos;
}

// Returns the longest run of token characters at pos, possibly empty; callers treat an empty token
// as a syntax error.
std::string_view token(std::string_view text, size_t& pos) {
  const size_t start = pos;
  while (pos < text.size() && tokenChar(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

// A quoted-string starting at pos (on the opening quote); a backslash takes
// the next byte literally. Line breaks may not appear inside.
std::optional<std::string> quoted(std::string_view text, size_t& pos) {
  std::string value;
  // Starts just past the opening quote and, on success, leaves pos just after the closing one; an
  // unterminated string or a backslash as the last byte fails instead of reading past the end.
  for (++pos; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '"') {
      ++pos;
      return value;
    }
    if (c == '\r' || c == '\n') return std::nullopt;
    if (c == '\\') {
      if (++pos == text.size()) return std::nullopt;
      value += text[pos];
    } else {
      value += c;
    }
  }
  return std::nullopt;  // no closing quote
}

std::optional<MediaType> parse(std::string_view text, bool withSubtype) {
  MediaType result;
  size_t pos = 0;
  skipBlanks(text, pos);
  const std::string_view type = token(text, pos);
  if (type.empty()) return std::nullopt;
  text::appendLower(result.type, type);
  if (withSubtype) {
    // No blank is allowed between type and "/", so "text /plain" fails.
    if (pos == text.size() || text[pos] != '/') return std::nullopt;
    ++pos;
    const std::string_view subtype = token(text, pos);
    if (subtype.empty()) return std::nullopt;
    result.type += '/';
    text::appendLower(result.type, subtype);
  }
  for (;;) {
    skipBlanks(text, pos);
    if (pos == text.size()) return result;
    // Anything after a value other than blanks or ";", as in "text/plain x", makes the whole
    // header malformed.
    if (text[pos] != ';') return std::nullopt;
    ++pos;
    skipBlanks(text, pos);
    // Some clients end the value with ";" (or several); an empty parameter
    // between two real ones is still malformed.
    if (text.find_first_not_of("; \t", pos) == std::string_view::npos) return result;
    const std::string_view name = token(text, pos);
    if (name.empty()) return std::nullopt;
    skipBlanks(text, pos);
    if (pos == text.size() || text[pos] != '=') return std::nullopt;
    ++pos;
    skipBlanks(text, pos);
    std::string value;
    if (pos < text.size() && text[pos] == '"') {
      auto q = quoted(text, pos);
      if (!q) return std::nullopt;
      value = std::move(*q);
    } else {
      const std::string_view plain = token(text, pos);
      if (plain.empty()) return std::nullopt;
      value = plain;
    }
    std::string lowerName;
    text::appendLower(lowerName, name);
    // Names are lower-cased before the lookup, so "Boundary" and "boundary" count as one name and
    // the second fails.
    if (result.parameter(lowerName)) return std::nullopt;  // which one would count is unclear
    result.parameters.emplace_back(std::move(lowerName), std::move(value));
  }
}

}  // namespace

const std::string* MediaType::parameter(std::string_view name) const {
  for (const auto& [n, v] : parameters)
    if (n == name) return &v;
  return nullptr;
}

std::string_view mediaTypeOf(std::string_view contentType) {
  // Without a blank or ";" the whole value is returned, since npos as the length takes the rest.
  return contentType.substr(0, contentType.find_first_of(" ;"));
}

std::optional<MediaType> parseMediaType(std::string_view text) { return parse(text, true); }

std::optional<MediaType> parseDisposition(std::string_view text) { return parse(text, false); }

}  // namespace endpoints
