#pragma once
// One pooled connection held for the whole of one store operation, the
// process's pool it comes from, and the transaction that groups the change
// statements of an operation.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "database/connection.hpp"
#include "logging/logging.hpp"

namespace database {

// The pool, or the error that none is open.
std::pair<Pool*, logging::Error> GetDB();
// Makes the pool the one every store operation leases from, closing any
// before it.
void usePool(std::unique_ptr<Pool> pool);

// One pooled connection, held for the whole of one store operation so that
// its statements (and any transaction) run on the same connection.
class Lease {
 public:
  explicit Lease(Pool& pool);
  ~Lease();
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  Connection& connection() { return *connection_; }

  // Prepares a statement. When a connection taken from the idle ones turns
  // out to be dead before anything of this operation reached the server, the
  // prepare is retried once on a new connection: after a database restart
  // the first request succeeds instead of meeting a stale connection.
  MYSQL_STMT* prepare(std::string_view sql, std::string& error);
  void executed() { pristine_ = false; }

 private:
  Pool& pool_;
  std::unique_ptr<Connection> connection_;
  bool reused_ = false;
  bool pristine_ = true;
};

// The connection guard: the pool, or an abort when none is open.
Lease connect();

// Runs the change statements of one operation as a unit. Rolled back when
// it goes out of scope without a commit, on every path out.
class Transaction {
 public:
  explicit Transaction(Lease& lease);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  logging::Error commit();

 private:
  Lease& lease_;
  bool open_ = true;
};

}  // namespace database
