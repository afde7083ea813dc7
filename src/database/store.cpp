#include "database/store.hpp"

#include <random>
#include <thread>

#include "database/database.hpp"

namespace database {

Lease::Lease(Pool& pool) : pool_(pool) {
  Pool::Acquired a = pool.acquire();
  if (!a.connection) throw logging::Abort(a.error);
  connection_ = std::move(a.connection);
  reused_ = a.reused;
}

Lease::~Lease() { pool_.release(std::move(connection_)); }

MYSQL_STMT* Lease::prepare(std::string_view sql, std::string& error) {
  for (int attempt = 0;; ++attempt) {
    MYSQL_STMT* stmt = mysql_stmt_init(connection_->handle());
    if (stmt && mysql_stmt_prepare(stmt, sql.data(), sql.size()) == 0) return stmt;
    const unsigned number = stmt ? mysql_stmt_errno(stmt) : mysql_errno(connection_->handle());
    error = stmt ? errorText(number, mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt))
                 : connection_->lastError();
    if (stmt) mysql_stmt_close(stmt);
    if (!isConnectionFailure(number)) return nullptr;
    connection_->markBroken();
    if (attempt > 0 || !reused_ || !pristine_) return nullptr;
    // Nothing of this operation has run yet: start over on a new connection.
    pool_.release(std::move(connection_));
    Pool::Acquired a = pool_.acquireNew();
    if (!a.connection) throw logging::Abort(a.error);
    connection_ = std::move(a.connection);
    reused_ = false;
  }
}

void conflictPause(int attempt) {
  thread_local std::mt19937 rng{std::random_device{}()};
  const int ceiling = 5 << attempt;  // 10, 20, 40, 80 ms
  std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(1, ceiling)(rng)));
}

Lease connect() {
  auto [pool, err] = GetDB();
  logging::PanicIfError(err);
  return Lease(*pool);
}

Transaction::Transaction(Lease& lease) : lease_(lease) {
  std::string error;
  if (!lease_.connection().query("START TRANSACTION", error)) throw logging::Abort(error);
  lease_.executed();
}

Transaction::~Transaction() {
  if (open_ && mysql_rollback(lease_.connection().handle()) != 0) lease_.connection().markBroken();
}

logging::Error Transaction::commit() {
  open_ = false;
  if (mysql_commit(lease_.connection().handle()) != 0) {
    const std::string error = lease_.connection().lastError();
    const bool conflict = isConflict(mysql_errno(lease_.connection().handle()));
    if (mysql_rollback(lease_.connection().handle()) != 0) lease_.connection().markBroken();
    if (conflict) throw Conflict(error);
    return error;
  }
  return std::nullopt;
}

int64_t count(Lease& lease, std::string_view sql, const Params& params) {
  Statement stmt(lease, sql);
  if (stmt.execute(params) || !stmt.fetch()) return 0;
  return stmt.integer(0);
}

int64_t countOrAbort(Lease& lease, std::string_view sql, const Params& params) {
  Statement stmt(lease, sql);
  logging::PanicIfError(stmt.execute(params));
  if (!stmt.fetch()) throw logging::Abort("a count gave no row");
  return stmt.integer(0);
}

logging::Error change(Lease& lease, std::string_view sql, const Params& params) {
  Statement stmt(lease, sql);
  return stmt.execute(params);
}

Inserted insert(Lease& lease, std::string_view sql, const Params& params) {
  Statement stmt(lease, sql);
  if (logging::Error error = stmt.execute(params)) return {-1, std::move(error)};
  return {stmt.insertId(), std::nullopt};
}

std::string Filters::where(std::string_view base) const {
  std::string sql(base);
  for (size_t i = 0; i < conditions_.size(); ++i) {
    sql += i == 0 ? " where " : " and ";
    sql += conditions_[i];
  }
  return sql;
}

std::string Filters::andConditions() const {
  std::string text;
  for (std::string_view c : conditions_) {
    text += " and ";
    text += c;
  }
  return text;
}

}  // namespace database
