/*
 * Checks text::escapeControls. It writes C0 controls, DEL, C1 controls and every byte that is not
 * part of valid UTF-8 as a lower-case \xNN escape, one per byte, and leaves all other characters
 * unchanged, backslash included.
 */
#include "text/text.hpp"

#include <gtest/gtest.h>

TEST(EscapeControls, EscapesWhatCouldActOnATerminalOrEndALineAndNothingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text 123 ~!", "plain text 123 ~!"},
      {"line\nbreak\r", "line\\x0abreak\\x0d"},
      {std::string("nul\0tab\t", 8), "nul\\x00tab\\x09"},
      {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
      {"\xc2\x9b"
       "31m c1",
       "\\xc2\\x9b31m c1"},                                                  // U+009B, a C1 control
      {"\xc2\xa0nbsp \xc3\xa9t\xc3\xa9", "\xc2\xa0nbsp \xc3\xa9t\xc3\xa9"},  // U+00A0 and é stay
      {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},    // € and an emoji stay
      {"bad \xff\xc3", "bad \\xff\\xc3"},                                    // not UTF-8
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                                   // a surrogate
      {"back\\slash", "back\\slash"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::escapeControls(in), out) << in;
}
