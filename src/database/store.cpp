/*
 * Implements the shared store steps, each on a fresh Statement that closes when the function
 * returns. count and countOrAbort differ only in how failure surfaces. Filters and fillTemplate
 * build listing SQL from fixed texts.
 */
#include "database/store.hpp"

namespace database {

int64_t count(Lease& lease, std::string_view sql, const Params& params) {
  Statement stmt(lease, sql);
  // A failed run and an empty result both read as 0, so exists() treats them as a missing row.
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
    // Conditions a and b give base + " where a and b"; with no conditions the base is left as it
    // is.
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

std::string fillTemplate(std::string_view text, std::string_view argument) {
  std::string out;
  out.reserve(text.size() + argument.size());
  bool filled = false;
  for (size_t i = 0; i < text.size(); ++i) {
    // A trailing '%' is copied as it is, and only the first "%s" is filled: "a %s b %s" with "X"
    // gives "a X b %s".
    if (text[i] != '%' || i + 1 == text.size()) {
      out += text[i];
    } else if (text[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (text[i + 1] == 's' && !filled) {
      out += argument;
      filled = true;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace database
