/*
 * Wraps the SQLite C API so that errors become failed expectations, not return values, and the
 * calling test runs on. exec takes a whole script, while column steps through a single statement
 * and scalar keeps its first row.
 */
#include "raw_db.hpp"

#include <gtest/gtest.h>

namespace storagetest {

RawDb::RawDb(const std::filesystem::path& path) {
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db_);
  sqlite3_busy_timeout(db_, 5000);
}

RawDb::~RawDb() { sqlite3_close_v2(db_); }

void RawDb::exec(const std::string& sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
  EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (msg ? msg : "");
  sqlite3_free(msg);
}

std::vector<std::string> RawDb::column(const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
  EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << sqlite3_errmsg(db_);
  // s stays null when the statement cannot be prepared; otherwise the loop leaves in rc why it
  // ended, and only SQLITE_DONE means all rows were read.
  while (s && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(s, 0);
    out.push_back(t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(s, 0)) : "NULL");
  }
  EXPECT_EQ(rc, SQLITE_DONE) << sql << ": " << sqlite3_errmsg(db_);
  sqlite3_finalize(s);
  return out;
}

std::string RawDb::scalar(const std::string& sql) {
  auto c = column(sql);
  // No row gives an empty string, a null value gives "NULL".
  return c.empty() ? std::string() : c.front();
}

}  // namespace storagetest
