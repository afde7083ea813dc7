/*
 * Implements the shared text helpers: trimming by a character predicate, ASCII case mapping,
 * hexadecimal digits, strict UTF-8 decoding and the escaping of text for logs. escapeControls
 * walks the text byte by byte. It copies printable ASCII and asks decodeRune for the width of
 * anything else. It writes \xHH for each byte that starts no well-formed sequence and for both
 * bytes of a two-byte C1 control. Well-formed multi-byte sequences are copied whole.
 */
#include "text/text.hpp"

namespace text {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }
bool space(char c) { return blank(c) || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Strips from the front first, then from the back. A text made only of matching characters is
// emptied by the first loop, so the second does nothing. The result still points into the caller's
// storage.
template <class Pred>
std::string_view trimmed(std::string_view text, Pred pred) {
  while (!text.empty() && pred(text.front())) text.remove_prefix(1);
  while (!text.empty() && pred(text.back())) text.remove_suffix(1);
  return text;
}

// For byte 0x1b this writes the four characters \, x, kHexLower[1] = '1' and kHexLower[11] = 'b',
// giving \x1b.
void appendHexByte(std::string& out, unsigned char c) {
  const char escape[] = {'\\', 'x', kHexLower[c >> 4], kHexLower[c & 15]};
  out.append(escape, sizeof escape);
}

}  // namespace

std::string_view trimBlanks(std::string_view text) { return trimmed(text, blank); }
std::string_view trimSpace(std::string_view text) { return trimmed(text, space); }

void appendLower(std::string& out, std::string_view text) {
  for (const char c : text) out += asciiLower(c);
}

std::string lowered(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendLower(out, text);
  return out;
}

std::string uppered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiUpper(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hexLower(std::string_view bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out += kHexLower[c >> 4];
    out += kHexLower[c & 15];
  }
  return out;
}

// Precondition: i < s.size(), since byte(i) is read before any bounds check. Example: é as C3 A9
// gives width 2 and r = 0x03; A9 lies in 0x80..0xbf, so r = (3 << 6) | 0x29 = 0xe9 and the result
// is {0xe9, 2}.
std::pair<char32_t, size_t> decodeRune(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1};
  size_t width;
  unsigned char lo = 0x80, hi = 0xbf;  // the allowed range of the second byte
  char32_t r;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    width = 2, r = b0 & 0x1f;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    width = 3, r = b0 & 0x0f;
    if (b0 == 0xe0) lo = 0xa0;  // no overlong forms
    if (b0 == 0xed) hi = 0x9f;  // no surrogates
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    width = 4, r = b0 & 0x07;
    if (b0 == 0xf0) lo = 0x90;  // no overlong forms
    if (b0 == 0xf4) hi = 0x8f;  // nothing past U+10FFFF
  } else {
    return {0, 0};  // a stray continuation byte, an overlong two-byte lead, or no lead at all
  }
  // The whole width is checked before any continuation byte is read. A sequence cut off by the end
  // of the view therefore yields width 0 rather than a read past it.
  if (i + width > s.size()) return {0, 0};
  for (size_t k = 1; k < width; ++k) {
    const unsigned char b = byte(i + k);
    const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xbf;
    if (b < min || b > max) return {0, 0};
    r = (r << 6) | (b & 0x3f);
  }
  return {r, width};
}

std::string escapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += text[i++];
      continue;
    }
    // ASCII controls and DEL get length 0 here, so they take the escape path below. Bytes from
    // 0x80 up are decoded.
    const auto [rune, length] = c < 0x80 ? std::pair<char32_t, size_t>{c, 0} : decodeRune(text, i);
    // U+0080 to U+009F: some terminals act on them as on ESC sequences.
    const bool c1 = length == 2 && rune <= 0x9F;
    if (length == 0 || c1) {
      // An invalid byte is escaped alone, and the next byte is examined afresh, so a bad lead
      // never swallows the bytes after it. Example: C2 9B decodes to U+009B with length 2, so both
      // bytes are written, as \xc2\x9b.
      const size_t escaped = c1 ? 2 : 1;
      for (size_t k = 0; k < escaped; ++k) appendHexByte(out, static_cast<unsigned char>(text[i + k]));
      i += escaped;
      continue;
    }
    out.append(text, i, length);
    i += length;
  }
  return out;
}

}  // namespace text
