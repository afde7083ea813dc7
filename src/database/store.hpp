#pragma once
// The steps every store takes alike: prepare-run-close each statement on the
// operation's one connection, check that an identifier names a row, run a
// change, compose a filtered listing and read its rows into records.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "database/lease.hpp"
#include "database/operation.hpp"
#include "database/statement.hpp"
#include "logging/logging.hpp"
#include "records/date.hpp"
#include "records/record.hpp"

namespace database {

// A count query's single number. Only a failed prepare aborts; a failed run
// or an unreadable count reads as 0.
int64_t count(Lease& lease, std::string_view sql, const Params& params);
// A count that must be read: any failure aborts.
int64_t countOrAbort(Lease& lease, std::string_view sql, const Params& params);
// The existence check: does the identifier name a row?
inline bool exists(Lease& lease, std::string_view countSql, int64_t id) { return count(lease, countSql, {id}) > 0; }

// A change statement (insert, update, delete) run once; a failed prepare
// aborts, a failed run is returned as the database's text.
logging::Error change(Lease& lease, std::string_view sql, const Params& params);

Inserted insert(Lease& lease, std::string_view sql, const Params& params);

// The optional conditions of a statement, kept in step with the values bound
// to their placeholders.
class Filters {
 public:
  void add(std::string_view condition, Param value) {
    conditions_.push_back(condition);
    arguments_.push_back(std::move(value));
  }
  // A condition without a placeholder, such as "`city` is null".
  void add(std::string_view condition) { conditions_.push_back(condition); }
  // The base text, then " where " and the conditions joined by " and ".
  std::string where(std::string_view base) const;
  // The conditions, each preceded by " and " (empty without any), for a
  // template that already holds a condition of its own.
  std::string andConditions() const;
  const Params& arguments() const { return arguments_; }

 private:
  std::vector<std::string_view> conditions_;
  Params arguments_;
};

// A query script's text with its one "%s" replaced by the argument (a text
// of fixed conditions, never a client's value) and "%%" by a percent sign.
std::string fillTemplate(std::string_view text, std::string_view argument);

// Reads the row's columns into the record's fields, depth first in declared
// order. NULL reads as the field's zero value.
template <class T>
void readColumns(const Statement& row, size_t& column, T& out) {
  if constexpr (std::is_same_v<T, int64_t>) {
    out = row.integer(column++);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.assign(row.text(column++));
  } else if constexpr (std::is_same_v<T, records::Date>) {
    out = records::fromColumn(row.text(column++));
  } else {
    static_assert(records::Described<T>, "a column maps onto an integer, a text, a date or a record");
    records::forEach(records::columnsOf<T>(), [&](const auto& f) { readColumns(row, column, out.*(f.member)); });
  }
}

// Runs a listing query and reads every row into a record; the rows stay in
// the order the database delivers them. A failed prepare or run aborts; a
// failure while fetching ends the list with the rows read so far.
template <class R, class Read>
std::vector<R> query(Lease& lease, std::string_view sql, const Params& params, Read read) {
  Statement stmt(lease, sql);
  logging::PanicIfError(stmt.execute(params));
  std::vector<R> rows;
  while (stmt.fetch()) {
    R record{};
    read(stmt, record);
    rows.push_back(std::move(record));
  }
  return rows;
}

template <class R>
std::vector<R> query(Lease& lease, std::string_view sql, const Params& params) {
  return query<R>(lease, sql, params, [](const Statement& row, R& record) {
    size_t column = 0;
    readColumns(row, column, record);
  });
}

}  // namespace database
