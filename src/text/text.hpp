#pragma once
// Small text helpers that several parts of the service share: trimming,
// ASCII letter case, hexadecimal digits, UTF-8 and printable characters, and
// the escaping of what a client wrote before it reaches a log.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace text {

// Without leading and trailing blanks (space and tab), as HTTP trims.
std::string_view trimBlanks(std::string_view text);
// Without leading and trailing white space of any ASCII kind.
std::string_view trimSpace(std::string_view text);

// ASCII letter case only: every other byte stays as it is.
inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
void appendLower(std::string& out, std::string_view text);
std::string lowered(std::string_view text);
std::string uppered(std::string_view text);
// Equal but for ASCII letter case.
bool iequals(std::string_view a, std::string_view b);

inline constexpr char kHexLower[] = "0123456789abcdef";
inline constexpr char kHexUpper[] = "0123456789ABCDEF";
// The value of a hexadecimal digit of either case, or -1.
int hexValue(char c);
// Two lower-case hexadecimal digits per byte.
std::string hexLower(std::string_view bytes);

// The code point at byte i and the width of its UTF-8 sequence, or width 0
// when no well-formed sequence starts there: overlong forms, surrogates,
// code points past U+10FFFF and cut-off sequences are not well formed.
std::pair<char32_t, size_t> decodeRune(std::string_view text, size_t i);
// The width of the well-formed UTF-8 sequence at the start, or 0.
inline size_t utf8SequenceLength(std::string_view text) { return text.empty() ? 0 : decodeRune(text, 0).second; }

// Whether a code point prints as itself: a letter, mark, number, punctuation
// or symbol of Unicode 15.0, or the ASCII space.
bool isPrint(char32_t r);

// The text with every byte that could act on a terminal or end a line
// written as \xHH: the C0 controls, DEL, the C1 controls (U+0080 to U+009F)
// and bytes that are not well-formed UTF-8. Everything else stays as it is.
std::string escapeControls(std::string_view text);

}  // namespace text
