// doc_search answers through the documents' search index where it can; whatever the query,
// it must give exactly the rows of the plain LIKE scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "raw_db.hpp"
#include "storage/storage.hpp"
#include "storage/trigrams.hpp"
#include "support/temp_dir.hpp"

using storagetest::RawDb;
using testsupport::TempDir;
using util::json;

namespace {

// Pieces of text that make matching hard: LIKE's special characters, JSON's escapes, ASCII
// letters in both cases, letters whose case only Unicode folds (É/é, ẞ/ß, the Kelvin sign
// and k, dotted İ), a title-case letter, a four-byte character.
const std::vector<std::string> kPieces = {
    "a",  "A",  "b",  "B",  "k",          "K",        "%",          "_",        "\\",       "\"",
    " ", "ab", "Ab", "0",  "\xC3\xA9",   "\xC3\x89", "\xC3\x9F",   "\xE1\xBA\x9E", "\xE2\x84\xAA",
    "\xC4\xB0", "i", "\xC7\x85", "\xF0\x9F\x98\x80",
};

class Corpus {
 public:
  explicit Corpus(unsigned seed) : rng_(seed) {}

  std::string text(int max_pieces) {
    std::string out;
    for (int n = pick(max_pieces + 1); n > 0; --n) out += kPieces[pick(static_cast<int>(kPieces.size()))];
    return out;
  }
  // A run of whole characters of `s`, some of its ASCII letters in the other case.
  std::string part_of(const std::string& s, int max_chars) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < s.size(); ++i)
      if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(s.size());
    std::size_t a = pick(static_cast<int>(starts.size()));
    std::size_t b = std::min(starts.size() - 1, a + pick(max_chars + 1));
    std::string out = s.substr(starts[a], starts[b] - starts[a]);
    for (char& c : out)
      if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && pick(2)) c ^= 0x20;
    return out;
  }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

 private:
  std::mt19937 rng_;
};

// The ids the plain statement finds, sorted.
std::vector<std::string> like_scan(RawDb& raw, const std::string& collection, const std::string& query) {
  sqlite3_stmt* s = nullptr;
  const char* sql = "SELECT id FROM docs WHERE collection = ?1 AND data LIKE ?2 ESCAPE '\\'";
  EXPECT_EQ(sqlite3_prepare_v2(raw.handle(), sql, -1, &s, nullptr), SQLITE_OK);
  const std::string pattern = storage::like_pattern(query);
  sqlite3_bind_text(s, 1, collection.data(), static_cast<int>(collection.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 2, pattern.data(), static_cast<int>(pattern.size()), SQLITE_TRANSIENT);
  std::vector<std::string> ids;
  while (sqlite3_step(s) == SQLITE_ROW) ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<std::string> ids_of(const util::Result<std::vector<Doc>>& r) {
  std::vector<std::string> ids;
  if (r)
    for (const auto& d : *r) ids.push_back(d.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string quoted(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\'' ? "''" : std::string(1, c);
  return "'" + out + "'";
}

TEST(DocSearch, GivesExactlyTheRowsOfTheLikeScan) {
  TempDir dir;
  const auto file = dir / "tolvik.db";
  Corpus corpus(20261226);
  const char* collections[] = {"notes", "meetings"};

  // A file from before the search index: its rows must be found once the store opens it.
  {
    RawDb raw(file);
    raw.exec(
        "CREATE TABLE docs (collection TEXT NOT NULL, id TEXT NOT NULL, data TEXT NOT NULL,"
        " created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, PRIMARY KEY (collection, id))");
    for (int i = 0; i < 60; ++i)
      raw.exec("INSERT INTO docs VALUES ('notes', 'old-" + std::to_string(i) + "', " +
               quoted(json{{"body", corpus.text(12)}}.dump()) + ", 1, 1)");
  }
  auto opened = Storage::open(file);
  ASSERT_TRUE(opened) << opened.error();
  Storage& db = *opened;

  // New rows, rows written again and rows deleted, so the index follows every kind of write;
  // searched between the writes too, with rows waiting to be indexed and rows just indexed.
  RawDb raw(file);
  std::vector<std::string> stored;
  int found_some = 0;
  auto search_round = [&](int queries) {
    for (int i = 0; i < queries; ++i) {
      const int len = corpus.pick(6) == 0 ? 40 : 8;
      const std::string query = i % 2 ? corpus.part_of(stored[corpus.pick(static_cast<int>(stored.size()))], len)
                                      : corpus.text(5);
      for (const char* collection : collections) {
        auto r = db.doc_search(collection, query);
        ASSERT_TRUE(r) << query << ": " << r.error();
        const auto want = like_scan(raw, collection, query);
        ASSERT_EQ(ids_of(r), want) << "query [" << query << "] in " << collection;
        found_some += !want.empty();
      }
    }
  };
  for (int i = 0; i < 5 * storage::kSearchBacklogRows / 2; ++i) {  // the backlog moved in twice
    const std::string id = "r" + std::to_string(corpus.pick(250));
    const char* collection = collections[corpus.pick(2)];
    if (corpus.pick(8) == 0) {
      ASSERT_TRUE(db.doc_delete(collection, id));
    } else {
      json data = corpus.pick(4) == 0 ? json(corpus.text(10)) : json{{"body", corpus.text(16)}, {"t", corpus.text(4)}};
      auto d = db.doc_put(collection, id, data);
      ASSERT_TRUE(d) << d.error();
      stored.push_back(storage::stored_json(d->data));
    }
    if (i % 37 == 36) search_round(100);
  }
  search_round(500);
  EXPECT_GT(found_some, 500);  // the queries are not all misses
  ASSERT_TRUE(storage::register_trigram_tokenizer(raw.handle()));
  raw.exec("INSERT INTO docs_search (docs_search) VALUES ('integrity-check')");
}

// Text that another writer left with bytes that are not UTF-8: the index reads its characters
// as LIKE does (a lead byte takes every continuation byte after it), so both find the same rows.
TEST(DocSearch, TextWithInvalidUtf8IsFoundAsLikeFindsIt) {
  TempDir dir;
  const auto file = dir / "tolvik.db";
  const std::string texts[] = {
      "x\xE0\x83\xA9yz",      // é written in three bytes
      "ab\x80" "cd",          // a stray continuation byte: U+0080 to LIKE
      "q\xC3\xA9\x80rs",       // é and a continuation byte: one character, U+3A40
      "m\xC1\x81no",           // A written in two bytes: U+FFFD
      "k\xF4\x90\x80\x80lm",   // past U+10FFFF
      "u\xEF\xBF\xBDvw",       // U+FFFD itself
      std::string("nul\0after", 9),  // LIKE stops at the NUL
  };
  {
    auto db = Storage::open(file);
    ASSERT_TRUE(db) << db.error();
    RawDb raw(file);
    int i = 0;
    for (const std::string& text : texts) {
      sqlite3_stmt* s = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(raw.handle(), "INSERT INTO docs VALUES ('notes', ?1, ?2, 1, 1)", -1, &s, nullptr), SQLITE_OK);
      const std::string id = "t" + std::to_string(i++);
      sqlite3_bind_text(s, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
      sqlite3_finalize(s);
    }
  }
  auto db = Storage::open(file);
  ASSERT_TRUE(db) << db.error();
  for (int i = 0; i < storage::kSearchBacklogRows + 40; ++i)  // indexes them
    ASSERT_TRUE(db->doc_put("notes", "fill" + std::to_string(i), i));
  RawDb raw(file);
  const char* queries[] = {"x\xC3\xA9y", "X\xC3\xA9YZ", "b\xC2\x80" "c", "q\xE3\xA9\x80r", "\xE3\xA9\x80rs", "m\xEF\xBF\xBDn",
                           "k\xEF\xBF\xBDl", "u\xEF\xBF\xBDv", "after", "nul"};
  int found = 0;
  for (const char* q : queries) {
    auto r = db->doc_search("notes", q);
    ASSERT_TRUE(r) << q << ": " << r.error();
    const auto want = like_scan(raw, "notes", q);
    EXPECT_EQ(ids_of(r), want) << "query [" << q << "]";
    found += !want.empty();
  }
  EXPECT_GE(found, 6);
}

// Another writer moving a row to another rowid, or rewriting its text (same or new), leaves a
// search that finds the row where it now is, and only for its present text.
TEST(DocSearch, RowsMovedOrRewrittenElsewhereAreFoundAsTheyAre) {
  TempDir dir;
  const auto file = dir / "tolvik.db";
  auto db = Storage::open(file);
  ASSERT_TRUE(db) << db.error();
  for (const char* id : {"moved", "rewritten", "same"}) ASSERT_TRUE(db->doc_put("notes", id, json{{"body", std::string("old ") + id}}));
  auto fold = [&] {  // enough writes to move the backlog into the index
    for (int i = 0; i < storage::kSearchBacklogRows; ++i) ASSERT_TRUE(db->doc_put("other", "f" + std::to_string(i), i));
  };
  fold();
  RawDb raw(file);
  raw.exec("UPDATE docs SET rowid = 100000 WHERE id = 'moved'");
  raw.exec("UPDATE docs SET data = '{\"body\":\"new text\"}' WHERE id = 'rewritten'");
  raw.exec("UPDATE docs SET data = data WHERE id = 'same'");
  for (int round = 0; round < 2; ++round) {  // waiting in the backlog, then indexed
    EXPECT_EQ(ids_of(db->doc_search("notes", "old moved")), std::vector<std::string>{"moved"});
    EXPECT_EQ(ids_of(db->doc_search("notes", "old rewritten")), std::vector<std::string>{});
    EXPECT_EQ(ids_of(db->doc_search("notes", "new text")), std::vector<std::string>{"rewritten"});
    EXPECT_EQ(ids_of(db->doc_search("notes", "old same")), std::vector<std::string>{"same"});
    fold();
  }
  ASSERT_TRUE(storage::register_trigram_tokenizer(raw.handle()));
  raw.exec("INSERT INTO docs_search (docs_search) VALUES ('integrity-check')");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM docs_search WHERE rowid = (SELECT rowid FROM docs WHERE id = 'moved')"), "1");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM docs_search"), raw.scalar("SELECT count(*) FROM docs"));
}

TEST(DocSearch, TermsAreTheQuerysTrigrams) {
  struct Case {
    std::string query;
    std::optional<std::string> terms;
  } cases[] = {
      {"ab", std::nullopt},
      {"a\xC3\xA9", std::nullopt},                 // two characters, three bytes
      {"ab\xFF", std::nullopt},                     // invalid UTF-8
      {std::string("ab\0c", 4), std::nullopt},
      {"abc", "\"abc\""},
      {"Abcd", "\"Abc\" \"bcd\""},
      {"a\"b\"", "\"a\"\"b\" \"\"\"b\"\"\""},
      {"\xC3\xA9t\xC3\xA9s", "\"\xC3\xA9t\xC3\xA9\" \"t\xC3\xA9s\""},
      {"% _", "\"% _\""},
  };
  for (const auto& c : cases) EXPECT_EQ(storage::search_terms(c.query), c.terms) << c.query;

  // A long query looks up kSearchTermsMax trigrams, its first and last among them.
  std::string query;
  for (int i = 0; i < 30; ++i) query += static_cast<char>('a' + i % 26);
  const std::string terms = *storage::search_terms(query);
  EXPECT_EQ(std::count(terms.begin(), terms.end(), '"'), 2 * static_cast<long>(storage::kSearchTermsMax));
  EXPECT_EQ(terms.substr(0, 6), "\"abc\" ");
  EXPECT_EQ(terms.substr(terms.size() - 6), " \"bcd\"");
}

// A file whose index has an earlier form (positions kept, no backlog, other triggers): the
// store builds the present index on open, and every later write keeps it in step.
TEST(DocSearch, AnIndexOfAnEarlierFormIsRebuilt) {
  TempDir dir;
  const auto file = dir / "tolvik.db";
  {
    RawDb raw(file);
    raw.exec(
        "CREATE TABLE docs (collection TEXT NOT NULL, id TEXT NOT NULL, data TEXT NOT NULL,"
        " created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, PRIMARY KEY (collection, id));"
        "CREATE VIRTUAL TABLE docs_search USING fts5(data, tokenize='trigram');"
        "CREATE TRIGGER docs_search_insert AFTER INSERT ON docs BEGIN"
        "  DELETE FROM docs_search WHERE rowid = new.rowid;"
        "  INSERT INTO docs_search (rowid, data) VALUES (new.rowid, new.data); END;"
        "CREATE TRIGGER docs_search_update AFTER UPDATE ON docs BEGIN"
        "  DELETE FROM docs_search WHERE rowid IN (old.rowid, new.rowid);"
        "  INSERT INTO docs_search (rowid, data) VALUES (new.rowid, new.data); END;"
        "CREATE TRIGGER docs_search_delete AFTER DELETE ON docs BEGIN"
        "  DELETE FROM docs_search WHERE rowid = old.rowid; END;"
        "INSERT INTO docs VALUES ('notes', 'old', '{\"body\":\"quarterly plan\"}', 1, 1);"
        "INSERT INTO docs VALUES ('notes', 'gone', '{\"body\":\"quarterly gone\"}', 1, 1);");
  }
  auto db = Storage::open(file);
  ASSERT_TRUE(db) << db.error();
  ASSERT_TRUE(db->doc_delete("notes", "gone"));
  for (int i = 0; i < storage::kSearchBacklogRows + 40; ++i)
    ASSERT_TRUE(db->doc_put("notes", "n" + std::to_string(i), json{{"body", "plan " + std::to_string(i)}}));
  auto found = db->doc_search("notes", "QUARTERLY");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(ids_of(found), std::vector<std::string>{"old"});
  EXPECT_EQ(db->doc_search("notes", "plan 42")->size(), 1u);
  EXPECT_EQ(RawDb(file).scalar("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), "3");
  RawDb check(file);
  ASSERT_TRUE(storage::register_trigram_tokenizer(check.handle()));
  check.exec("INSERT INTO docs_search (docs_search) VALUES ('integrity-check')");
}

}  // namespace
