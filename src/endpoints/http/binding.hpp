#pragma once
// Binding of request records: from query strings, url-encoded and multipart
// form bodies, JSON bodies, and the identifier segment of a path.
//
// A request record is a described record (database/record.hpp) whose fields
// are texts, signed 64-bit integers or dates. Form values are looked up by the
// fields' keys ("team_a"); JSON members are matched to the fields' names
// ("TeamA") without regard to ASCII letter case.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include "endpoints/http/form.hpp"
#include "endpoints/http/http.hpp"
#include "records/date.hpp"
#include "records/record.hpp"

namespace endpoints {

inline constexpr size_t kFormBodyLimit = size_t{10} << 20;
// Request records are flat; anything nested deeper than this is not a request.
inline constexpr size_t kJsonDepthLimit = 64;

// Base-10 signed 64-bit: an optional "+" or "-", then digits only. Anything
// else, the empty text and values out of range fail.
std::optional<int64_t> parseInteger(std::string_view text);

namespace detail {

using Target = std::variant<std::string*, int64_t*, records::Date*>;

// One field of the record being bound, with its type erased.
struct Slot {
  std::string_view name;  // JSON member name
  std::string_view key;   // form key
  Target target;
};
using Slots = std::span<const Slot>;

bool mapForm(const FormValues& values, Slots slots);
bool mapJson(std::string_view body, Slots slots);
bool bindRequest(const Request& request, std::string_view rawQuery, Slots slots);
bool bindQueryString(std::string_view rawQuery, Slots slots);

template <class T>
inline constexpr bool kBindable =
    std::is_same_v<T, std::string> || std::is_same_v<T, int64_t> || std::is_same_v<T, records::Date>;

template <records::Described R>
auto slotsOf(R& record) {
  return std::apply(
      [&](const auto&... field) {
        static_assert((kBindable<typename std::decay_t<decltype(field)>::Type> && ...),
                      "request fields are texts, 64-bit integers or dates");
        return std::array<Slot, sizeof...(field)>{Slot{field.name, field.key, Target(&(record.*(field.member)))}...};
      },
      records::fieldsOf<R>());
}

}  // namespace detail

// Maps form values onto the record in the fields' declared order. An absent
// key leaves its field unchanged; otherwise the key's first value converts:
// texts as they are, integers with parseInteger (empty: 0), dates as RFC 3339
// date-and-time (empty: the zero date). The first value that does not convert
// ends the mapping with false; the fields before it keep their new values.
template <records::Described R>
bool bindForm(const FormValues& values, R& record) {
  const auto slots = detail::slotsOf(record);
  return detail::mapForm(values, slots);
}

// Decodes the first JSON value of body into the record; bytes after it are
// not read. null changes nothing; any other non-object fails, as do an empty
// body and malformed JSON. Members match field names ignoring ASCII case (an
// exact match first); unknown members are ignored, a null member leaves its
// field unchanged, a later duplicate wins. Integers need a JSON integer in
// range, texts a JSON string, dates a JSON string in RFC 3339 form.
template <records::Described R>
bool bindJson(std::string_view body, R& record) {
  const auto slots = detail::slotsOf(record);
  return detail::mapJson(body, slots);
}

// The general binding, chosen by the request's method and media type: a JSON
// body, a multipart body's fields, or the form values of a url-encoded body
// followed by those of the query string.
template <records::Described R>
bool bind(const Request& request, std::string_view rawQuery, R& record) {
  const auto slots = detail::slotsOf(record);
  return detail::bindRequest(request, rawQuery, slots);
}

// The query string alone; malformed pairs are skipped, the others mapped.
template <records::Described R>
bool bindQuery(std::string_view rawQuery, R& record) {
  const auto slots = detail::slotsOf(record);
  return detail::bindQueryString(rawQuery, slots);
}

// A path identifier, converted like an integer form value (empty gives 0).
bool bindPathId(std::string_view segment, int64_t& id);

}  // namespace endpoints
