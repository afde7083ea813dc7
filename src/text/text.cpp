#include "text/text.hpp"

namespace text {
namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

void appendHexByte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
  out.append(escape, sizeof escape);
}

}  // namespace

size_t utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  const unsigned char c = s[0];
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;  // a stray continuation byte, or an overlong two-byte lead
  if (c < 0xE0) return n >= 2 && continuation(s[1]) ? 2 : 0;
  if (c < 0xF0) {
    if (n < 3) return 0;
    // E0 needs A0 and up (no overlongs), ED at most 9F (no surrogates).
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    return s[1] >= low && s[1] <= high && continuation(s[2]) ? 3 : 0;
  }
  if (c < 0xF5) {
    if (n < 4) return 0;
    // F0 needs 90 and up (no overlongs), F4 at most 8F (nothing past U+10FFFF).
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    return s[1] >= low && s[1] <= high && continuation(s[2]) && continuation(s[3]) ? 4 : 0;
  }
  return 0;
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
    const size_t length = c < 0x80 ? 0 : utf8SequenceLength(text.substr(i));
    // U+0080 to U+009F are C2 80 to C2 9F; some terminals act on them.
    const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (length == 0 || c1) {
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
