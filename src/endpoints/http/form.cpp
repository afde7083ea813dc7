/*
 * Decodes and encodes the percent-escaped text of query strings, form bodies and paths, and splits
 * a query string into ordered key-value pairs. unescape serves both queryUnescape and
 * pathUnescape, which differ only in whether "+" turns into a blank. parseQuery runs each piece
 * through queryUnescape and keeps the pairs in arrival order, so firstValue returns the earliest
 * value of a repeated key.
 */
#include "endpoints/http/form.hpp"
#include "text/text.hpp"

namespace endpoints {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

}  // namespace

const std::string* firstValue(const FormValues& values, std::string_view key) {
  for (const auto& [k, v] : values)
    if (k == key) return &v;
  return nullptr;
}

namespace {

std::optional<std::string> unescape(std::string_view text, bool plusIsBlank) {
  // Most keys, values and paths hold nothing to decode.
  if (text.find_first_of(plusIsBlank ? "%+" : "%") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plusIsBlank) {
      out += ' ';
    } else if (c == '%') {
      // With "ab%4", i is 2 and the size is 4, so i + 2 = 4 fails this check instead of reading
      // past the end.
      if (i + 2 >= text.size()) return std::nullopt;  // needs two digits after it
      const int high = text::hexValue(text[i + 1]);
      const int low = text::hexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // For "%2f", high is 2 and low is 15, which gives byte 47, "/"; i then skips both digits.
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> queryUnescape(std::string_view text) { return unescape(text, true); }

std::optional<std::string> pathUnescape(std::string_view text) { return unescape(text, false); }

std::string queryEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // Each byte is split into its two halves: "/" (0x2F) becomes "%2F".
      out += text::kHexUpper[c >> 4];
      out += text::kHexUpper[c & 15];
    }
  }
  return out;
}

ParsedQuery parseQuery(std::string_view query) {
  ParsedQuery result;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    // A trailing "&" leaves an empty query, which ends the loop.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (piece.empty()) continue;
    // A ";" was once a second pair separator; such a piece is refused rather
    // than guessed at.
    if (piece.find(';') != std::string_view::npos) {
      result.ok = false;
      continue;
    }
    const size_t eq = piece.find('=');
    auto key = queryUnescape(piece.substr(0, eq));
    // Without "=", substr(0, npos) takes the whole piece as the key and the value is empty.
    auto value = queryUnescape(eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1));
    if (!key || !value) {
      result.ok = false;
      continue;
    }
    result.values.emplace_back(std::move(*key), std::move(*value));
  }
  return result;
}

}  // namespace endpoints
