#pragma once
// Small helpers over the SQLite C interface: prepared statements with positional parameters,
// typed column reads and the user-facing text of an engine failure.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util/result.hpp"

namespace storage::engine {

// The engine's message for the connection; "Error code {}: {}" when it gives none.
std::string error_text(sqlite3* db, int rc);

// Runs a batch of statements in order, stopping at the first failure. Rows are ignored.
util::Status exec(sqlite3* db, std::string_view sql);

class StatementCache;

// One prepared statement, finalised when it goes out of scope (or, when it came from a
// StatementCache, reset and handed back to it).
class Statement {
 public:
  static util::Result<Statement> prepare(sqlite3* db, std::string_view sql);
  Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_), lent_(o.lent_) {
    o.stmt_ = nullptr;
    o.lent_ = nullptr;
  }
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
  friend class StatementCache;
  Statement(sqlite3* db, sqlite3_stmt* stmt, bool* lent = nullptr) : db_(db), stmt_(stmt), lent_(lent) {}
  std::string type_error(int column, const char* expected) const;
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  bool* lent_;  // the cache's mark that this statement is in use; null when owned
};

// The prepared statements of one connection, one per SQL text, kept for its life: each is
// compiled once (with the triggers it fires) and reset after every use. A text whose statement
// is already in use gets a statement of its own. Finalises them all before the connection closes.
class StatementCache {
 public:
  StatementCache() = default;
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache() { clear(); }

  // The connection the statements are prepared on; set once, before the first get.
  void attach(sqlite3* db) { db_ = db; }
  util::Result<Statement> get(std::string_view sql);
  void clear();
  sqlite3* db() const { return db_; }

 private:
  struct Entry {
    sqlite3_stmt* stmt = nullptr;
    bool lent = false;
  };
  // Looked up by the text itself, without a copy.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> entries_;
};

}  // namespace storage::engine
