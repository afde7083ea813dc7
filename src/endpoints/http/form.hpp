#pragma once
// Query strings and url-encoded form bodies: their decoding into ordered
// key-value pairs, and the query escaping that the session cookie uses.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace endpoints {

// Pairs in the order in which they arrived; a key may repeat.
using FormValues = std::vector<std::pair<std::string, std::string>>;

// The first value of the key, or null when the key is absent.
const std::string* firstValue(const FormValues& values, std::string_view key);

// Decodes a query component: "+" is a blank and %XX the byte of two hex
// digits of either case. A "%" without two hex digits after it fails.
std::optional<std::string> queryUnescape(std::string_view text);

// Decodes a path: as a query component, but "+" stays "+".
std::optional<std::string> pathUnescape(std::string_view text);

// Encodes a query component: A-Z a-z 0-9 - _ . ~ stay, a blank becomes "+",
// every other byte %XX with upper-case hex digits.
std::string queryEscape(std::string_view text);

struct ParsedQuery {
  FormValues values;  // the well-formed pairs, in order
  bool ok = true;     // false when at least one pair was malformed
};

// Splits at "&"; empty pieces are skipped; a piece holding ";" or one whose
// key or value cannot be unescaped is malformed: it is skipped and clears ok.
// A piece without "=" is a key with the empty value.
ParsedQuery parseQuery(std::string_view query);

}  // namespace endpoints
