#include "endpoints/http/json.hpp"

#include <array>
#include <charconv>
#include <utility>

#include "text/text.hpp"

namespace endpoints {
using text::utf8SequenceLength;

namespace {

enum : unsigned char { kRaw = 0, kEscape = 1, kMultiByte = 2 };

// What each byte needs inside a JSON string: written as is, escaped, or
// checked as the start of a UTF-8 sequence.
constexpr std::array<unsigned char, 256> kClass = [] {
  // The table is value-initialised to kRaw, so every byte not set below is copied as it is.
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = kEscape;
  for (const unsigned char c : {'"', '\\', '<', '>', '&'}) table[c] = kEscape;
  for (int c = 0x80; c < 0x100; ++c) table[c] = kMultiByte;
  return table;
}();

void appendEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      // Controls, and < > & so that the text can sit inside HTML unharmed.
      const char escape[] = {'\\', 'u', '0', '0', text::kHexLower[c >> 4], text::kHexLower[c & 15]};
      out.append(escape, sizeof escape);
    }
  }
}

}  // namespace

std::string toValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Bytes from run up to i are still waiting to be copied; only an invalid byte forces them out.
  size_t i = 0, run = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    if (const size_t length = utf8SequenceLength(text.substr(i))) {
      i += length;
      continue;
    }
    out.append(text, run, i - run);
    // Each byte that starts no valid sequence becomes U+FFFD on its own: "a\xFFb" gives "a", then
    // EF BF BD, then "b".
    out += "\xEF\xBF\xBD";
    run = ++i;
  }
  out.append(text, run, text.size() - run);
  return out;
}

void appendJsonString(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0, run = 0;  // bytes from run up to i go out unchanged, in one piece
  while (i < n) {
    const unsigned char kind = kClass[s[i]];
    if (kind == kRaw) {
      ++i;
      continue;
    }
    if (kind == kMultiByte) {
      // A length of zero marks a byte that starts no valid sequence.
      const size_t length = utf8SequenceLength(text.substr(i));
      // U+2028 and U+2029 end lines in JavaScript source, so they are escaped.
      const bool separator = length == 3 && s[i] == 0xE2 && s[i + 1] == 0x80 && (s[i + 2] == 0xA8 || s[i + 2] == 0xA9);
      // The separator test reads s[i + 1] and s[i + 2] only once the length is known to be 3, so
      // it stays in bounds.
      if (length != 0 && !separator) {
        i += length;
        continue;
      }
      out.append(text.data() + run, i - run);
      if (separator) {
        out += s[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
        i += 3;
      } else {
        out += "\\ufffd";
        ++i;
      }
    } else {
      out.append(text.data() + run, i - run);
      appendEscape(out, s[i]);
      ++i;
    }
    run = i;
  }
  out.append(text.data() + run, n - run);
  out += '"';
}

void JsonWriter::null() {
  separate();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
}

void JsonWriter::integer(int64_t value) {
  separate();
  char buffer[24];
  // 24 bytes hold the longest value, INT64_MIN, which takes 20 characters, so to_chars cannot run
  // out of room.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out_.append(buffer, end);
}

void JsonWriter::string(std::string_view value) {
  separate();
  appendJsonString(out_, value);
}

void JsonWriter::date(records::Date value) {
  separate();
  // Digits, "-", ":", "T", "." and "Z" need no escaping.
  out_ += '"';
  records::appendRfc3339(out_, value);
  out_ += '"';
}

void JsonWriter::beginObject() {
  separate();
  out_ += '{';
  comma_ = false;
}

void JsonWriter::key(std::string_view name) {
  separate();
  appendJsonString(out_, name);
  out_ += ':';
  comma_ = false;  // the member's value follows without a comma
}

void JsonWriter::endObject() {
  // An end call writes no separator before itself; setting comma_ makes the next sibling value get
  // one.
  out_ += '}';
  comma_ = true;
}

void JsonWriter::beginArray() {
  separate();
  out_ += '[';
  comma_ = false;
}

void JsonWriter::endArray() {
  out_ += ']';
  comma_ = true;
}

std::string JsonWriter::take() {
  comma_ = false;
  return std::exchange(out_, std::string());
}

namespace {
std::string singleMember(std::string_view key, std::string_view text) {
  std::string out;
  out.reserve(key.size() + text.size() + 8);
  out += '{';
  appendJsonString(out, key);
  out += ':';
  appendJsonString(out, text);
  out += '}';
  return out;
}
}  // namespace

// errorBody("bad") gives {"error":"bad"}, with both texts escaped by appendJsonString.
std::string errorBody(std::string_view message) { return singleMember("error", message); }

std::string messageBody(std::string_view message) { return singleMember("message", message); }

std::string idBody(int64_t id) {
  JsonWriter writer(32);
  writer.beginObject();
  writer.key("id");
  writer.integer(id);
  writer.endObject();
  // idBody(7) yields {"id":7}.
  return writer.take();
}

}  // namespace endpoints
