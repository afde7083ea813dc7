#pragma once
// Small text helpers that several parts of the service share.
#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// The length of the well-formed UTF-8 sequence at the start of the text, or 0
// when it starts with a byte that no such sequence may start with there:
// overlong forms, surrogates, code points past U+10FFFF and cut-off sequences
// are not well formed.
size_t utf8SequenceLength(std::string_view text);

// The text with every byte that could act on a terminal or end a line
// written as \xHH: the C0 controls, DEL, the C1 controls (U+0080 to U+009F)
// and bytes that are not well-formed UTF-8. Everything else stays as it is.
std::string escapeControls(std::string_view text);

}  // namespace text
