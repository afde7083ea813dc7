#pragma once
// One declarative description per record. A record type R is described by a
// free function `fields(const R*)`, found by argument-dependent lookup, that
// returns a tuple of Field: the field's own name, its key, and the member.
//
// For the records the API answers, the key is the JSON key. For request
// records, the key is the form key, and the name is what a JSON body's member
// is matched against (without regard to letter case). Row reading visits the
// same fields in the same order, recursing into nested records; a record whose
// result columns differ from its JSON members also provides `columns(const R*)`.
#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

namespace records {

template <class R, class T>
struct Field {
  using Record = R;
  using Type = T;
  std::string_view name;
  std::string_view key;
  T R::*member;
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view name, std::string_view key, T R::*member) {
  return {name, key, member};
}

template <class R>
concept Described = requires {
  fields(static_cast<const R*>(nullptr));
};

template <Described R>
constexpr auto fieldsOf() {
  return fields(static_cast<const R*>(nullptr));
}

template <class R>
concept HasColumns = requires {
  columns(static_cast<const R*>(nullptr));
};

template <Described R>
constexpr auto columnsOf() {
  if constexpr (HasColumns<R>)
    return columns(static_cast<const R*>(nullptr));
  else
    return fields(static_cast<const R*>(nullptr));
}

// Calls f(field) for each field in declared order.
template <class Fields, class F>
constexpr void forEach(const Fields& fs, F&& f) {
  std::apply([&](const auto&... each) { (f(each), ...); }, fs);
}

// Calls f(field) in declared order while it returns true; false when one did not.
template <class Fields, class F>
constexpr bool forEachWhile(const Fields& fs, F&& f) {
  return std::apply([&](const auto&... each) { return (f(each) && ...); }, fs);
}

}  // namespace records
