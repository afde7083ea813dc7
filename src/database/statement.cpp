/*
 * Wraps a MySQL prepared statement for a single run. execute binds each Param, turning dates into
 * text first, and runs the statement. When the statement yields columns, every result column is
 * bound to a growable string buffer. fetch steps the rows and regrows a buffer whenever a text
 * outgrows it, and text and integer read the current row. Errors that mean a lost connection mark
 * the lease's connection broken, and conflicts throw Conflict so that retrying() reruns the
 * operation.
 */
#include "database/statement.hpp"

#include <charconv>
#include <cstring>

#include "database/connection.hpp"
#include "database/lease.hpp"
#include "database/operation.hpp"

namespace database {
namespace {

// Longer values show up in fetch as truncation and are read again into a buffer of their exact
// size.
constexpr size_t kInitialColumnBuffer = 64;

std::string stmtError(MYSQL_STMT* stmt) {
  return errorText(mysql_stmt_errno(stmt), mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt));
}

}  // namespace

// Unlike the constructor, a failed prepare returns nothing instead of throwing, with the text
// filled by lease.prepare.
std::optional<Statement> Statement::tryPrepare(Lease& lease, std::string_view sql, std::string& error) {
  MYSQL_STMT* stmt = lease.prepare(sql, error);
  if (!stmt) return std::nullopt;
  return Statement(lease, stmt);
}

Statement::Statement(Lease& lease, std::string_view sql) : lease_(&lease), stmt_(nullptr) {
  std::string error;
  stmt_ = lease.prepare(sql, error);
  if (!stmt_) throw logging::Abort(error);
}

// Nulling other's handle keeps its destructor from closing the statement now owned here.
Statement::Statement(Statement&& other) noexcept
    : lease_(other.lease_),
      stmt_(other.stmt_),
      columns_(std::move(other.columns_)),
      resultBinds_(std::move(other.resultBinds_)) {
  other.stmt_ = nullptr;
  // The result binds point into the column buffers, which moved with the vector.
}

Statement::~Statement() { close(); }

void Statement::close() {
  if (!stmt_) return;
  // Clearing stmt_ afterwards makes a second close, including the destructor's, do nothing.
  if (mysql_stmt_close(stmt_) != 0) lease_->connection().markBroken();
  stmt_ = nullptr;
}

void Statement::failed() {
  // Only connection-level errors mark the connection broken; ordinary statement errors do not.
  if (isConnectionFailure(mysql_stmt_errno(stmt_))) lease_->connection().markBroken();
}

logging::Error Statement::execute(const Params& params) {
  std::vector<MYSQL_BIND> binds(params.size());
  std::vector<std::string> dateTexts;  // kept alive until the statement has run
  // Reserving every slot stops push_back from reallocating, which would move the strings and leave
  // earlier binds pointing at old buffers.
  dateTexts.reserve(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    MYSQL_BIND& b = binds[i];
    std::memset(&b, 0, sizeof b);
    const Param& p = params[i];
    if (std::holds_alternative<std::nullptr_t>(p)) {
      b.buffer_type = MYSQL_TYPE_NULL;
    } else if (const auto* n = std::get_if<int64_t>(&p)) {
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = const_cast<int64_t*>(n);
    } else if (const auto* s = std::get_if<std::string>(&p)) {
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = const_cast<char*>(s->data());
      b.buffer_length = s->size();
      // length points at the bind's own buffer_length, giving the text's exact size without a
      // terminator.
      b.length = &b.buffer_length;
    } else {
      records::DateArgument arg = records::toArgument(std::get<records::Date>(p));
      // A date that cannot be converted returns before anything is bound or sent.
      if (arg.error) return arg.error;
      dateTexts.push_back(std::move(arg.text));
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = dateTexts.back().data();
      b.buffer_length = dateTexts.back().size();
      b.length = &b.buffer_length;
    }
  }
  // An empty parameter list skips binding; a failed bind and a failed run take the same path.
  if ((!binds.empty() && mysql_stmt_bind_param(stmt_, binds.data()) != 0) || mysql_stmt_execute(stmt_) != 0) {
    failed();
    // Conflict is thrown rather than returned so the whole operation can rerun; other failures
    // return their text.
    if (isConflict(mysql_stmt_errno(stmt_))) throw Conflict(stmtError(stmt_));
    return stmtError(stmt_);
  }
  lease_->executed();
  // Only statements that produce columns get result binds, so after a change columns_ stays empty
  // and fetch returns false at once.
  if (mysql_stmt_field_count(stmt_) > 0) bindResult();
  return std::nullopt;
}

void Statement::bindResult() {
  const size_t n = mysql_stmt_field_count(stmt_);
  columns_.assign(n, Column{});
  resultBinds_.assign(n, MYSQL_BIND{});
  for (size_t i = 0; i < n; ++i) {
    columns_[i].buffer.resize(kInitialColumnBuffer);
    MYSQL_BIND& b = resultBinds_[i];
    std::memset(&b, 0, sizeof b);
    // Every column arrives as text: integers as decimal digits, dates as YYYY-MM-DD.
    b.buffer_type = MYSQL_TYPE_STRING;
    // The binds point into columns_, so the column buffers must not be resized without updating
    // their binds, as fetch does.
    b.buffer = columns_[i].buffer.data();
    b.buffer_length = columns_[i].buffer.size();
    b.length = &columns_[i].length;
    b.is_null = &columns_[i].isNull;
    b.error = &columns_[i].error;
  }
  if (mysql_stmt_bind_result(stmt_, resultBinds_.data()) != 0) failed();
}

bool Statement::fetch() {
  if (!stmt_ || columns_.empty()) return false;
  const int rc = mysql_stmt_fetch(stmt_);
  if (rc == 0) return true;
  if (rc == MYSQL_NO_DATA) return false;
  // MYSQL_DATA_TRUNCATED means the row arrived but some column outgrew its buffer; any other code
  // ends the rows.
  if (rc != MYSQL_DATA_TRUNCATED) {
    failed();
    return false;
  }
  // Texts longer than their buffer: grow the buffer and read the column again.
  bool rebind = false;
  for (size_t i = 0; i < columns_.size(); ++i) {
    Column& c = columns_[i];
    if (!c.error || c.isNull) continue;
    // length holds the full size even when truncated: a 100-byte text in a 64-byte buffer reports
    // 100, and the buffer grows to 100.
    c.buffer.resize(c.length);
    MYSQL_BIND& b = resultBinds_[i];
    b.buffer = c.buffer.data();
    b.buffer_length = c.buffer.size();
    // Offset 0 rereads the whole column into the grown buffer.
    if (mysql_stmt_fetch_column(stmt_, &b, static_cast<unsigned>(i), 0) != 0) {
      failed();
      return false;
    }
    rebind = true;
  }
  // Binding again makes later rows fetch into the grown buffers.
  if (rebind && mysql_stmt_bind_result(stmt_, resultBinds_.data()) != 0) {
    failed();
    return false;
  }
  return true;
}

// A column out of range reads as NULL, so text gives the empty text and integer gives 0.
bool Statement::isNull(size_t column) const { return column >= columns_.size() || columns_[column].isNull; }

std::string_view Statement::text(size_t column) const {
  if (isNull(column)) return {};
  const Column& c = columns_[column];
  return {c.buffer.data(), std::min<size_t>(c.length, c.buffer.size())};
}

int64_t Statement::integer(size_t column) const {
  const std::string_view t = text(column);
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // A partial parse counts as failure: "12ab" reads 0, as do the empty text and values beyond
  // int64_t.
  if (ec != std::errc() || end != t.data() + t.size()) return 0;
  return value;
}

// The AUTO_INCREMENT value generated by this statement's last run.
int64_t Statement::insertId() const { return static_cast<int64_t>(mysql_stmt_insert_id(stmt_)); }

}  // namespace database
