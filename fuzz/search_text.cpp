// Stored text as the search index's tokenizer reads it. Whatever the bytes: every trigram comes
// out once, as three whole characters of valid UTF-8, and when LIKE finds a query in the text,
// the query's trigrams are all among the text's (so the index never hides a row LIKE finds).
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "storage/storage.hpp"
#include "storage/trigrams.hpp"
#include "util/utf8.hpp"

namespace {

std::set<std::string> trigrams(std::string_view text) {
  static storage::TrigramSet seen;
  std::set<std::string> out;
  storage::for_each_trigram(text, seen, [&](std::string_view t) {
    if (!util::is_valid_utf8(t) || util::char_count(t) != 3 || !out.insert(std::string(t)).second) std::abort();
    return true;
  });
  seen.clear();
  return out;
}

bool like(const std::string& text, const std::string& query) {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    if (sqlite3_open(":memory:", &d) != SQLITE_OK) std::abort();
    return d;
  }();
  static sqlite3_stmt* s = [] {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT ?1 LIKE ?2 ESCAPE '\\'", -1, &st, nullptr) != SQLITE_OK) std::abort();
    return st;
  }();
  const std::string pattern = storage::like_pattern(query);
  sqlite3_bind_text(s, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 2, pattern.data(), static_cast<int>(pattern.size()), SQLITE_TRANSIENT);
  bool found = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) == 1;
  sqlite3_reset(s);
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // The first two bytes pick a part of the rest as the query; the third flips ASCII case in it.
  const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::set<std::string> in_text = trigrams(text);
  if (text.empty()) return 0;
  const std::size_t at = data[0] % text.size();
  std::string query = text.substr(at, 3 + data[1] % 16);
  for (std::size_t i = 0; i < query.size(); ++i)
    if ((data[2] >> (i % 8)) & 1 && ((query[i] >= 'a' && query[i] <= 'z') || (query[i] >= 'A' && query[i] <= 'Z')))
      query[i] ^= 0x20;
  if (!storage::search_terms(query) || !like(text, query)) return 0;
  for (const std::string& t : trigrams(query))
    if (!in_text.count(t)) std::abort();
  return 0;
}
