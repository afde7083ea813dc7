#pragma once
// The one way every resource adds, modifies, removes and lists its records.
// A resource states only its request records, its presets, its store calls
// and the plural key of its listing. Each store call is one unit of work,
// run again when the database refused it for a conflict.
#include <cstdint>
#include <string_view>

#include "database/operation.hpp"
#include "endpoints/http/binding.hpp"
#include "endpoints/http/context.hpp"
#include "endpoints/http/json.hpp"
#include "records/record.hpp"

namespace endpoints {

// The identifier of a path (modify, remove) or of a listing's filter.
struct ID {
  int64_t ID = 0;
};
inline constexpr auto fields(const struct ID*) { return std::tuple{records::field("ID", "id", &ID::ID)}; }

namespace flows {

// The session check of every change, run as the guard of its route (before
// the body is read and before the handler): the "token" cookie must be
// present and held by an account. Answers 401 and returns false when it is not.
bool authorised(Context& c);

// Binds the request record; answers "missing arguments" when it cannot.
template <records::Described Info>
bool bound(Context& c, Info& info) {
  if (bind(c.request(), c.rawQuery(), info)) return true;
  c.json(http::status::bad_request, errorBody("missing arguments"));
  return false;
}

// Binds the path identifier; answers "missing id" when it cannot.
bool boundId(Context& c, int64_t& id);

// Answers a store's outcome: its error with 400, else the success body.
void answer(Context& c, const logging::Error& error, std::string success);

// Store: (const Info&) -> database::Inserted
template <records::Described Info, class Store>
void add(Context& c, Store store) {
  Info info{};
  if (!bound(c, info)) return;
  const database::Inserted inserted = database::retrying([&] { return store(info); });
  answer(c, inserted.error, inserted.error ? "" : idBody(inserted.id));
}

// Store: (int64_t id, const Info&) -> logging::Error
template <records::Described Info, class Store>
void modify(Context& c, Store store) {
  Info info{};
  int64_t id = 0;
  if (!bound(c, info) || !boundId(c, id)) return;
  answer(c, database::retrying([&] { return store(id, info); }), messageBody("successful modify"));
}

// Store: (int64_t id) -> logging::Error
template <class Store>
void remove(Context& c, Store store) {
  int64_t id = 0;
  if (!boundId(c, id)) return;
  answer(c, database::retrying([&] { return store(id); }), messageBody("successful remove"));
}

// A public listing: filters start at their presets (absent), are bound from
// the request and then from the query string alone, and whatever does not
// bind keeps its preset. Store: (int64_t id, const Search&) -> std::vector<R>
template <records::Described Search, class Store>
void list(Context& c, std::string_view key, Search search, Store store) {
  bind(c.request(), c.rawQuery(), search);
  bindQuery(c.rawQuery(), search);
  struct ID id {
    - 1
  };
  bind(c.request(), c.rawQuery(), id);
  bindQuery(c.rawQuery(), id);
  c.json(http::status::ok, listBody(key, database::retrying([&] { return store(id.ID, search); })));
}

}  // namespace flows
}  // namespace endpoints
