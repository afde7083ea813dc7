/*
 * Keeps the process's one pool and builds two guards on it. A Lease acquires a connection in its
 * constructor and releases it in its destructor, throwing logging::Abort when none can be had. A
 * Transaction runs on a Lease, and starting one marks the lease as used, so that prepare never
 * moves the operation to a new connection.
 */
#include "database/lease.hpp"

#include "database/operation.hpp"

namespace database {
namespace {

// Set at start-up, before serving; read without locks afterwards.
std::unique_ptr<Pool> db;

}  // namespace

std::pair<Pool*, logging::Error> GetDB() {
  if (!db) return {nullptr, "Database connection not initalised!"};
  return {db.get(), std::nullopt};
}

void usePool(std::unique_ptr<Pool> pool) {
  // Resetting first leaves db empty while the old pool shuts down.
  db.reset();
  db = std::move(pool);
}

Lease::Lease(Pool& pool) : pool_(pool) {
  Pool::Acquired a = pool.acquire();
  if (!a.connection) throw logging::Abort(a.error);
  connection_ = std::move(a.connection);
  reused_ = a.reused;
}

// When acquireNew failed inside prepare, connection_ is null, and release ignores it.
Lease::~Lease() { pool_.release(std::move(connection_)); }

MYSQL_STMT* Lease::prepare(std::string_view sql, std::string& error) {
  for (int attempt = 0;; ++attempt) {
    MYSQL_STMT* stmt = mysql_stmt_init(connection_->handle());
    if (stmt && mysql_stmt_prepare(stmt, sql.data(), sql.size()) == 0) return stmt;
    const unsigned number = stmt ? mysql_stmt_errno(stmt) : mysql_errno(connection_->handle());
    error = stmt ? errorText(number, mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt)) : connection_->lastError();
    if (stmt) mysql_stmt_close(stmt);
    if (!isConnectionFailure(number)) return nullptr;
    connection_->markBroken();
    // A retry happens at most once, only on a connection that came from the idle ones and only
    // while nothing has run. The broken connection goes back to the pool, which closes it.
    if (attempt > 0 || !reused_ || !pristine_) return nullptr;
    // Nothing of this operation has run yet: start over on a new connection.
    pool_.release(std::move(connection_));
    Pool::Acquired a = pool_.acquireNew();
    if (!a.connection) throw logging::Abort(a.error);
    connection_ = std::move(a.connection);
    reused_ = false;
  }
}

Lease connect() {
  auto [pool, err] = GetDB();
  logging::PanicIfError(err);
  return Lease(*pool);
}

Transaction::Transaction(Lease& lease) : lease_(lease) {
  std::string error;
  if (!lease_.connection().query("START TRANSACTION", error)) throw logging::Abort(error);
  // From here on a failing prepare must not switch connections and leave this transaction behind.
  lease_.executed();
}

Transaction::~Transaction() {
  // A failed rollback marks the connection broken, so the pool closes it instead of reusing it.
  if (open_ && mysql_rollback(lease_.connection().handle()) != 0) lease_.connection().markBroken();
}

logging::Error Transaction::commit() {
  // Cleared first, so the destructor never rolls back again after a commit attempt.
  open_ = false;
  if (mysql_commit(lease_.connection().handle()) != 0) {
    // The error is read before the rollback, whose own outcome could replace it.
    const std::string error = lease_.connection().lastError();
    const bool conflict = isConflict(mysql_errno(lease_.connection().handle()));
    if (mysql_rollback(lease_.connection().handle()) != 0) lease_.connection().markBroken();
    if (conflict) throw Conflict(error);
    return error;
  }
  return std::nullopt;
}

}  // namespace database
