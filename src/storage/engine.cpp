/*
 * Wraps SQLite's C calls so that failures come back as results with a readable text. A Statement
 * is prepared, bound, stepped and then read by column. StatementCache keeps prepared handles and
 * lends them out; the destructor of a lent Statement resets the handle and clears its flag, while
 * one that was not lent finalizes its own.
 */
#include "storage/engine.hpp"

#include <fmt/format.h>

#include <climits>
#include <cstring>

namespace storage::engine {

// Call this before anything else uses the connection, since a later call can replace its message.
// With a null db, code 7 gives "Error code 7: out of memory".
std::string error_text(sqlite3* db, int rc) {
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  // A connection that reports no failure of its own has no message for this one.
  if (!msg || !*msg || (rc != SQLITE_OK && sqlite3_errcode(db) == SQLITE_OK))
    return fmt::format("Error code {}: {}", rc, sqlite3_errstr(rc));
  return msg;
}

util::Status exec(sqlite3* db, std::string_view sql) {
  std::string text(sql);  // sqlite3_exec needs a terminated string
  char* msg = nullptr;
  int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &msg);
  if (rc == SQLITE_OK) return {};
  // The message is copied before sqlite3_free releases it.
  std::string out = msg && *msg ? std::string(msg) : error_text(db, sqlite3_extended_errcode(db));
  sqlite3_free(msg);
  return util::fail(out);
}

util::Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  // The length is passed as an int below, so a longer text would be cut or turn negative in the
  // cast.
  if (sql.size() > INT_MAX) return util::fail("statement too long");
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return util::fail(error_text(db, sqlite3_extended_errcode(db)));
  }
  return Statement(db, stmt);
}

Statement::~Statement() {
  if (!lent_) {
    sqlite3_finalize(stmt_);
    return;
  }
  // The reset ends the query, and clearing the bindings keeps this user's values from reaching the
  // next one, since a reset alone leaves them in place.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  *lent_ = false;
}

util::Result<Statement> StatementCache::get(std::string_view sql) {
  auto it = entries_.find(sql);
  // The cached handle is in use, for example by an outer loop over the same query. A separate
  // statement keeps that loop's position and bindings intact, and is finalized after use.
  if (it != entries_.end() && it->second.lent) return Statement::prepare(db_, sql);
  if (it == entries_.end()) {
    auto fresh = Statement::prepare(db_, sql);
    if (!fresh) return fresh;
    it = entries_.emplace(std::string(sql), Entry{fresh->stmt_, false}).first;
    // Without this, the destructor of fresh would finalize the handle the cache has just stored.
    fresh->stmt_ = nullptr;  // now the cache's
  }
  it->second.lent = true;
  // The Statement keeps a pointer to the entry's flag, so the entry must stay in place until the
  // Statement is gone.
  return Statement(db_, it->second.stmt, &it->second.lent);
}

// No statement may be on loan at this point: lent handles are finalized too, and their destructors
// would still use the handle and the flag.
void StatementCache::clear() {
  for (auto& [sql, e] : entries_) sqlite3_finalize(e.stmt);
  entries_.clear();
}

util::Status Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before the
  // statement runs. Parameter indexes start at 1, column indexes at 0.
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return util::fail(error_text(db_, sqlite3_extended_errcode(db_)));
  return {};
}

util::Status Statement::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return util::fail(error_text(db_, sqlite3_extended_errcode(db_)));
  return {};
}

util::Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return util::fail(error_text(db_, sqlite3_extended_errcode(db_)));
}

// Steps to the end and drops any rows, so it suits statements run for their effect.
util::Status Statement::run() {
  for (;;) {
    auto more = step();
    if (!more) return util::fail(more.error());
    if (!*more) return {};
  }
}

std::string Statement::type_error(int column, const char* expected) const {
  const char* found = "a value of unknown type";
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: found = "an integer"; break;
    case SQLITE_FLOAT: found = "a real number"; break;
    case SQLITE_TEXT: found = "text"; break;
    case SQLITE_BLOB: found = "a blob"; break;
    case SQLITE_NULL: found = "null"; break;
  }
  const char* name = sqlite3_column_name(stmt_, column);
  return fmt::format("stored value of {} is {}, not {}", name ? name : "a column", found, expected);
}

util::Result<std::string> Statement::text(int column) const {
  // The type is checked before reading because sqlite3_column_text would quietly turn a stored 12
  // into "12".
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return util::fail(type_error(column, "text"));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!p) return util::fail(error_text(db_, sqlite3_extended_errcode(db_)));  // out of memory
  // The byte count is asked for after the text is fetched, and it keeps text with embedded zero
  // bytes whole.
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

util::Result<std::int64_t> Statement::integer(int column) const {
  // As with text, SQLite would convert silently: a stored "abc" would read as 0.
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return util::fail(type_error(column, "an integer"));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

}  // namespace storage::engine
