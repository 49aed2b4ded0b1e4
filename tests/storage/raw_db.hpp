#pragma once
// A second, plain connection to a database file, for arranging rows and schema objects that
// the store itself never writes (ill-typed values, triggers that make a statement fail).
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace storagetest {

class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& path);
  ~RawDb();
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  // Runs SQL written by the test; fails the test on an error.
  void exec(const std::string& sql);
  // The first column of every row, as text ("NULL" for null).
  std::vector<std::string> column(const std::string& sql);
  std::string scalar(const std::string& sql);
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace storagetest
