#pragma once
// Small helpers over the SQLite C interface: prepared statements with positional parameters,
// typed column reads and the user-facing text of an engine failure.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace storage::engine {

// The engine's message for the connection; "Error code {}: {}" when it gives none.
std::string error_text(sqlite3* db, int rc);

// Runs a batch of statements in order, stopping at the first failure. Rows are ignored.
util::Status exec(sqlite3* db, std::string_view sql);

// One prepared statement, finalised when it goes out of scope.
class Statement {
 public:
  static util::Result<Statement> prepare(sqlite3* db, std::string_view sql);
  Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  util::Status bind(int index, std::string_view text);
  util::Status bind(int index, std::int64_t value);
  template <class... A>
  util::Status bind_all(const A&... values) {
    int index = 0;
    util::Status st;
    ((st = st ? bind(++index, values) : st), ...);
    return st;
  }

  // Advances to the next row: true for a row, false when done.
  util::Result<bool> step();
  // Steps to the end, for statements that return no rows.
  util::Status run();

  util::Result<std::string> text(int column) const;
  util::Result<std::int64_t> integer(int column) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  std::string type_error(int column, const char* expected) const;
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

}  // namespace storage::engine
