#pragma once
// A server-side prepared statement for one call: prepared when needed, run
// once with its arguments bound to the "?" placeholders, closed on every path.
#include <mysql.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "database/lease.hpp"
#include "logging/logging.hpp"
#include "records/date.hpp"

namespace database {

// A value bound to a placeholder: SQL NULL, an integer, a text or a date.
using Param = std::variant<std::nullptr_t, int64_t, std::string, records::Date>;
using Params = std::vector<Param>;

class Statement {
 public:
  // Prepares or aborts with the database's text.
  Statement(Lease& lease, std::string_view sql);
  // Prepares, or returns nothing and the database's text in `error`.
  static std::optional<Statement> tryPrepare(Lease& lease, std::string_view sql, std::string& error);

  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Runs the statement; the failure's text, or none. A date that cannot be
  // sent fails here without reaching the server.
  logging::Error execute(const Params& params);
  // The server's number for the last failure (0 when none came from it).
  unsigned errorNumber() const { return stmt_ ? mysql_stmt_errno(stmt_) : 0; }
  // The identifier the last insert assigned.
  int64_t insertId() const;

  // Steps to the next result row: false at the end, and also when fetching
  // fails, which ends the rows as they are.
  bool fetch();
  size_t columnCount() const { return columns_.size(); }
  bool isNull(size_t column) const;
  // The column as text; NULL reads as the empty text.
  std::string_view text(size_t column) const;
  // The column as an integer; NULL or text that is not one reads as 0.
  int64_t integer(size_t column) const;

  void close();

 private:
  Statement(Lease& lease, MYSQL_STMT* stmt) : lease_(&lease), stmt_(stmt) {}
  void bindResult();
  void failed();

  struct Column {
    std::string buffer;
    unsigned long length = 0;
    my_bool isNull = 0;
    my_bool error = 0;
  };

  Lease* lease_;
  MYSQL_STMT* stmt_;
  std::vector<Column> columns_;
  std::vector<MYSQL_BIND> resultBinds_;
};

}  // namespace database
