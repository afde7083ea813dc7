/*
 * Fills a record's slots from a request. Form values come from an urlencoded POST, PUT or PATCH
 * body, then the query string, then a multipart body, and the first value for a key wins. A JSON
 * body goes through a streaming parser whose handler writes each top-level member straight into
 * its field, while a multipart POST reads only its parts. Integers are parsed strictly, with
 * overflow refused.
 */
#include "endpoints/http/binding.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <limits>

#include "endpoints/http/json.hpp"
#include "endpoints/http/mediatype.hpp"
#include "endpoints/http/multipart.hpp"
#include "text/text.hpp"

namespace endpoints {
namespace detail {
namespace {

namespace json = boost::json;

// A form value onto one field.
bool assign(const Target& target, const std::string& value) {
  if (auto* text = std::get_if<std::string*>(&target)) {
    **text = value;
    return true;
  }
  if (auto* integer = std::get_if<int64_t*>(&target)) {
    // An empty value sets the field to 0 rather than failing. Dates below work the same way and
    // get a default Date.
    if (value.empty()) {
      **integer = 0;
      return true;
    }
    const auto parsed = parseInteger(value);
    if (!parsed) return false;
    **integer = *parsed;
    return true;
  }
  // The target is neither text nor integer, so it must hold a date; std::get throws
  // bad_variant_access for any other alternative.
  auto* date = std::get<records::Date*>(target);
  if (value.empty()) {
    *date = records::Date{};
    return true;
  }
  const auto parsed = records::parseRfc3339(value);
  if (!parsed) return false;
  *date = *parsed;
  return true;
}

// Receives the parser's events and stores the top-level object's members
// into the fields they name, as they come.
class JsonBinder {
 public:
  // The handler sets no size limits of its own; the parser's depth limit is set in mapJson
  // instead.
  static constexpr size_t max_object_size = std::numeric_limits<size_t>::max();
  static constexpr size_t max_array_size = std::numeric_limits<size_t>::max();
  static constexpr size_t max_key_size = std::numeric_limits<size_t>::max();
  static constexpr size_t max_string_size = std::numeric_limits<size_t>::max();

  explicit JsonBinder(Slots slots) : slots_(slots) {}

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }

  bool on_object_begin(json::error_code& ec) {
    // A named field cannot take an object, so {"name":{...}} fails. An object under a key that
    // names no field is skipped along with its contents.
    if (depth_ == 1 && member_) return refuse(ec);
    ++depth_;
    return true;
  }
  bool on_object_end(size_t, json::error_code&) {
    --depth_;
    return true;
  }
  bool on_array_begin(json::error_code& ec) {
    // A top-level array is refused, and so is an array for a named field; arrays anywhere else are
    // skipped.
    if (depth_ == 0 || (depth_ == 1 && member_)) return refuse(ec);
    ++depth_;
    return true;
  }
  bool on_array_end(size_t, json::error_code&) {
    --depth_;
    return true;
  }

  bool on_key_part(json::string_view part, size_t, json::error_code&) {
    // Only keys of the record's own object are gathered; keys inside skipped containers are
    // ignored.
    if (depth_ == 1) buffer_.append(part.data(), part.size());
    return true;
  }
  bool on_key(json::string_view part, size_t, json::error_code&) {
    if (depth_ != 1) return true;
    buffer_.append(part.data(), part.size());
    // member_ stays set until the next key, so the value that follows is written into that field.
    // An unknown key gives null, and its value is skipped.
    member_ = find(buffer_);
    buffer_.clear();
    return true;
  }

  bool on_string_part(json::string_view part, size_t, json::error_code& ec) {
    if (depth_ == 0) return refuse(ec);
    if (depth_ == 1 && member_) buffer_.append(part.data(), part.size());
    return true;
  }
  bool on_string(json::string_view part, size_t, json::error_code& ec) {
    if (depth_ == 0) return refuse(ec);
    if (depth_ != 1 || !member_) return true;
    buffer_.append(part.data(), part.size());
    bool ok = true;
    if (auto* text = std::get_if<std::string*>(&member_->target)) {
      **text = toValidUtf8(buffer_);
    } else if (auto* date = std::get_if<records::Date*>(&member_->target)) {
      const auto parsed = records::parseRfc3339(buffer_);
      if (parsed) **date = *parsed;
      // A text that does not parse as an RFC 3339 date fails the whole body.
      ok = parsed.has_value();
    } else {
      // A string for an integer field, such as {"id":"5"}, is refused; only JSON numbers fill
      // integers.
      ok = false;
    }
    buffer_.clear();
    return ok || refuse(ec);
  }

  bool on_number_part(json::string_view, json::error_code&) { return true; }
  // Called for integers within the int64 range; a number given for a text or date field is
  // refused.
  bool on_int64(int64_t value, json::string_view, json::error_code& ec) {
    if (depth_ == 0) return refuse(ec);
    if (depth_ != 1 || !member_) return true;
    auto* integer = std::get_if<int64_t*>(&member_->target);
    if (!integer) return refuse(ec);
    **integer = value;
    return true;
  }
  // Above the int64 range, or with a fraction or an exponent.
  bool on_uint64(uint64_t, json::string_view, json::error_code& ec) { return scalar(ec); }
  bool on_double(double, json::string_view, json::error_code& ec) { return scalar(ec); }
  bool on_bool(bool, json::error_code& ec) { return scalar(ec); }
  bool on_null(json::error_code&) { return true; }  // leaves the field as it is

  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

 private:
  // A value that no field type takes: fails when it is the whole document or
  // a member that names a field.
  bool scalar(json::error_code& ec) {
    if (depth_ == 0 || (depth_ == 1 && member_)) return refuse(ec);
    return true;
  }

  bool refuse(json::error_code& ec) {
    ec = json::error::not_exact;
    return false;
  }

  const Slot* find(std::string_view name) const {
    // An exact match wins over a case-insensitive one, so letter case matters only between two
    // names that differ by case alone.
    for (const Slot& slot : slots_)
      if (slot.name == name) return &slot;
    for (const Slot& slot : slots_)
      if (text::iequals(slot.name, name)) return &slot;
    return nullptr;
  }

  Slots slots_;
  size_t depth_ = 0;              // containers open; the record's own object is 1
  const Slot* member_ = nullptr;  // the field that the current member names
  std::string buffer_;            // a key or a string arriving in parts
};

bool isPostLike(http::verb method) {
  return method == http::verb::post || method == http::verb::put || method == http::verb::patch;
}

// An absent header gives the empty view, which the callers treat as having no content type.
std::string_view headerValue(const Request& request, http::field name) {
  const auto it = request.find(name);
  if (it == request.end()) return {};
  return std::string_view(it->value().data(), it->value().size());
}

bool appendMultipart(const Request& request, const MediaType& type, FormValues& values) {
  const std::string* boundary = type.parameter("boundary");
  // A multipart type with no boundary, or an empty one, cannot be split, so the binding fails.
  if (!boundary || boundary->empty()) return false;
  auto parsed = parseMultipart(request.body(), *boundary);
  if (!parsed) return false;
  values.insert(values.end(), std::make_move_iterator(parsed->begin()), std::make_move_iterator(parsed->end()));
  return true;
}

bool formBinding(const Request& request, std::string_view rawQuery, Slots slots) {
  const bool postLike = isPostLike(request.method());
  const std::string_view contentType = headerValue(request, http::field::content_type);
  std::optional<MediaType> type;
  if (!contentType.empty()) {
    type = parseMediaType(contentType);
    // An unparseable content type fails only a POST, PUT or PATCH. On other methods it is ignored,
    // and only the query string binds.
    if (!type && postLike) return false;
  }

  FormValues values;
  if (postLike && type && type->type == "application/x-www-form-urlencoded") {
    // A larger urlencoded body fails the binding instead of being read in part.
    if (request.body().size() > kFormBodyLimit) return false;
    auto body = parseQuery(request.body());
    if (!body.ok) return false;
    values = std::move(body.values);
  }
  auto query = parseQuery(rawQuery);
  if (!query.ok) return false;
  // The body's values come first and firstValue takes the first match. So a body of name=a with
  // the query ?name=b binds "a".
  values.insert(values.end(), std::make_move_iterator(query.values.begin()),
                std::make_move_iterator(query.values.end()));
  // A multipart body reaching the form binding (a GET request, or a media type
  // not written exactly) adds its fields after the query string's.
  if (type && type->type == "multipart/form-data" && !appendMultipart(request, *type, values)) return false;
  // A slot whose key is absent keeps its current value.
  return mapForm(values, slots);
}

bool refusedMediaType(std::string_view type) {
  // Encodings that other frameworks decode into records; this service does
  // not, and refuses them rather than reading such a body as an empty form.
  static constexpr std::string_view kRefused[] = {"application/xml",       "text/xml",
                                                  "application/x-yaml",    "application/toml",
                                                  "application/msgpack",   "application/x-msgpack",
                                                  "application/x-protobuf"};
  for (const std::string_view refused : kRefused)
    if (type == refused) return true;
  return false;
}

}  // namespace

bool mapForm(const FormValues& values, Slots slots) {
  for (const Slot& slot : slots) {
    const std::string* value = firstValue(values, slot.key);
    if (value && !assign(slot.target, *value)) return false;
  }
  return true;
}

bool mapJson(std::string_view body, Slots slots) {
  json::parse_options options;
  options.max_depth = kJsonDepthLimit;
  options.allow_invalid_utf8 = true;  // bad bytes become U+FFFD in the texts
  json::basic_parser<JsonBinder> parser(options, slots);
  json::error_code ec;
  // more = false marks the body as the whole document, so a truncated one sets an error.
  parser.write_some(false, body.data(), body.size(), ec);
  return !ec;
}

bool bindRequest(const Request& request, std::string_view rawQuery, Slots slots) {
  // A GET never reads a JSON body; its fields come from the query string and any multipart body.
  if (request.method() == http::verb::get) return formBinding(request, rawQuery, slots);
  const std::string_view type = mediaTypeOf(headerValue(request, http::field::content_type));
  // A JSON body binds alone, and the query string is not read.
  if (type == "application/json") return mapJson(request.body(), slots);
  if (type == "multipart/form-data") {
    const auto parsed = parseMediaType(headerValue(request, http::field::content_type));
    FormValues values;
    // Only the parts bind here; the query string of a multipart POST is not read.
    if (!parsed || !appendMultipart(request, *parsed, values)) return false;
    return mapForm(values, slots);
  }
  if (refusedMediaType(type)) return false;
  // Any other media type, or none at all, falls back to form binding.
  return formBinding(request, rawQuery, slots);
}

bool bindQueryString(std::string_view rawQuery, Slots slots) { return mapForm(parseQuery(rawQuery).values, slots); }

}  // namespace detail

std::optional<int64_t> parseInteger(std::string_view text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  // The empty text and a lone sign are refused, and so is any blank or other non-digit that
  // follows.
  if (i == text.size()) return std::nullopt;
  // Accumulate the magnitude unsigned, so that the most negative value fits.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests magnitude*10 + digit <= limit without overflowing. With limit 2^63-1,
    // "9223372036854775808" fails at its last digit, because 922337203685477580 > (limit - 8) / 10
    // = 922337203685477579.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  // 0 - magnitude wraps around in uint64_t, and the conversion back gives the negative value; for
  // example, 2^63 becomes INT64_MIN.
  if (negative) return static_cast<int64_t>(0 - magnitude);
  return static_cast<int64_t>(magnitude);
}

bool bindPathId(std::string_view segment, int64_t& id) {
  if (segment.empty()) {
    id = 0;
    return true;
  }
  const auto parsed = parseInteger(segment);
  if (!parsed) return false;
  id = *parsed;
  return true;
}

}  // namespace endpoints
