#pragma once
// The JSON writer of every answer: compact output, strings escaped so that
// the text is safe inside HTML and valid UTF-8, dates in RFC 3339, records
// written from their declarative description.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "records/date.hpp"
#include "records/record.hpp"

namespace endpoints {

// The text with each byte that is not part of well-formed UTF-8 replaced by
// U+FFFD, one replacement per bad byte.
std::string toValidUtf8(std::string_view text);

// Appends text as a JSON string, quotes included.
void appendJsonString(std::string& out, std::string_view text);

class JsonWriter {
 public:
  explicit JsonWriter(size_t reserve = 256) { out_.reserve(reserve); }

  void null();
  void boolean(bool value);
  void integer(int64_t value);
  void string(std::string_view value);
  void date(records::Date value);

  void beginObject();
  void key(std::string_view name);
  void endObject();
  void beginArray();
  void endArray();

  // The text written so far; the writer starts afresh.
  std::string take();

 private:
  void separate() {
    if (comma_) out_ += ',';
    comma_ = true;
  }

  std::string out_;
  bool comma_ = false;  // a value was written at this level, so the next needs a comma
};

namespace detail {
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class>
inline constexpr bool kUnwritable = false;
}  // namespace detail

// Writes a value: integers, texts, booleans, dates, described records (an
// object of their fields in declared order under their keys) and vectors (an
// empty vector is an absent list, written as null).
template <class T>
void write(JsonWriter& writer, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    writer.boolean(value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    writer.integer(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    writer.string(value);
  } else if constexpr (std::is_same_v<T, records::Date>) {
    writer.date(value);
  } else if constexpr (detail::IsVector<T>::value) {
    if (value.empty()) {
      writer.null();
      return;
    }
    writer.beginArray();
    for (const auto& element : value) endpoints::write(writer, element);
    writer.endArray();
  } else if constexpr (records::Described<T>) {
    writer.beginObject();
    records::forEach(records::fieldsOf<T>(), [&](const auto& field) {
      writer.key(field.key);
      endpoints::write(writer, value.*(field.member));
    });
    writer.endObject();
  } else {
    static_assert(detail::kUnwritable<T>, "no JSON form for this type");
  }
}

// {"error":message}
std::string errorBody(std::string_view message);
// {"message":message}
std::string messageBody(std::string_view message);
// {"id":id}
std::string idBody(int64_t id);

// {"key":[...]}, or {"key":null} for an empty list.
template <class T>
std::string listBody(std::string_view key, const std::vector<T>& list) {
  JsonWriter writer(64 + list.size() * 128);
  writer.beginObject();
  writer.key(key);
  endpoints::write(writer, list);
  writer.endObject();
  return writer.take();
}

}  // namespace endpoints
