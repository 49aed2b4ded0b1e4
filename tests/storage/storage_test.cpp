/*
 * Runs the document, segment, usage and wipe calls of the store against a database file in a
 * temporary directory that belongs to one test. The fixture opens the store before the test body,
 * and its helpers write rows and record a failed write without ending the test. RawDb works on the
 * same file beside the store: it reads what really reached the tables, and it plants rows and
 * triggers that bring about bad data or failing deletes. The statement cache and the search
 * pattern are tested without the fixture.
 */
#include "storage/storage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "raw_db.hpp"
#include "storage/engine.hpp"
#include "support/nested.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

using storagetest::RawDb;
using testsupport::TempDir;
using util::json;

namespace {

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = Storage::open(file());
    ASSERT_TRUE(s) << s.error();
    // A fatal failure in SetUp makes the framework skip the test body, so tests may use db without
    // checking that it holds a store.
    db.emplace(std::move(*s));
  }
  std::filesystem::path file() const { return dir / "tolvik.db"; }

  // A failed write is recorded but not fatal: the caller gets an empty Doc and goes on to its own
  // checks.
  Doc put(const std::string& collection, const std::string& id, const json& data) {
    auto d = db->doc_put(collection, id, data);
    EXPECT_TRUE(d) << d.error();
    return d ? *d : Doc{};
  }
  // The end is 500 ms after the start, so a segment starting at 1000 ends at 1500. A failed insert
  // gives -1.
  std::int64_t insert(const std::string& session, const std::string& text, std::int64_t start = 0) {
    auto id = db->seg_insert(session, "You", text, start, start + 500);
    EXPECT_TRUE(id) << id.error();
    return id ? *id : -1;
  }
  // Sorted by bytes, so comparisons do not depend on result order: capitals come before small
  // letters, and "é" after all ASCII.
  static std::vector<std::string> texts(const std::vector<Segment>& segs) {
    std::vector<std::string> out;
    for (const auto& s : segs) out.push_back(s.text);
    std::sort(out.begin(), out.end());
    return out;
  }

  // Members are destroyed in reverse order, so the store goes before the directory that holds its
  // file.
  TempDir dir;
  std::optional<Storage> db;
};

// ---- documents ----

TEST_F(StorageTest, DocumentDataIsStoredAsSortedCompactJson) {
  // Keys are out of order at each level. In byte order "/" comes before "a", and "é" after "z";
  // the line break stays escaped while other non-ASCII text is kept as it is.
  json data = json::parse(R"({"b":{"d":1,"c":[{"z":1,"é":"ü\n","a":null}]},"a":"日本 \"q\"","/":1.5})");
  Doc d = put("notes", "n1", data);
  EXPECT_EQ(d.collection, "notes");
  EXPECT_EQ(d.id, "n1");
  EXPECT_EQ(d.data, data);
  const std::string expected = R"({"/":1.5,"a":"日本 \"q\"","b":{"c":[{"a":null,"z":1,"é":"ü\n"}],"d":1}})";
  RawDb raw(file());
  EXPECT_EQ(raw.scalar("SELECT data FROM docs"), expected);
  EXPECT_EQ(util::dump(storage::to_json(d)["data"]), expected);
}

TEST_F(StorageTest, AnyJsonValueRoundTrips) {
  // The last number is 2^64 - 1, which fits neither a signed 64-bit integer nor, exactly, a
  // double. All values go to one id, so each put also replaces a value of another kind.
  for (const char* text : {"null", "42", "-7", "\"plain\"", "[3,1,2]", "true", "0.25", "{}", "18446744073709551615"}) {
    json v = json::parse(text);
    EXPECT_EQ(put("documents", "x", v).data, v) << text;
    auto got = db->doc_get("documents", "x");
    ASSERT_TRUE(got && *got) << text;
    EXPECT_EQ((*got)->data, v) << text;
  }
}

TEST_F(StorageTest, SecondPutKeepsCreatedAt) {
  Doc first = put("meetings", "m", json{{"title", "one"}});
  EXPECT_EQ(first.created_at, first.updated_at);
  // Lets the millisecond clock move on; with two equal times the check for a later updated_at
  // would fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Doc second = put("meetings", "m", json{{"title", "two"}});
  EXPECT_EQ(second.created_at, first.created_at);
  EXPECT_GT(second.updated_at, first.updated_at);
  EXPECT_EQ(second.data, (json{{"title", "two"}}));
  auto list = db->doc_list("meetings");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  // Compares whole records, so what the put returned must agree with what a later read gives.
  EXPECT_EQ(list->front(), second);
}

TEST_F(StorageTest, GetOfMissingRecordIsNoneAndDeleteOfMissingSucceeds) {
  // The result has two layers: the outer one tells whether the read worked, the inner one whether
  // there was a record.
  auto got = db->doc_get("resume", "main");
  ASSERT_TRUE(got) << got.error();
  EXPECT_FALSE(got->has_value());
  EXPECT_TRUE(db->doc_delete("resume", "main"));
  put("resume", "main", json{{"text", "cv"}});
  EXPECT_TRUE(db->doc_delete("resume", "main"));
  EXPECT_FALSE(db->doc_get("resume", "main")->has_value());
}

TEST_F(StorageTest, ListIsPerCollectionLatestFirst) {
  put("notes", "a", 1);
  // The pauses give each write its own millisecond, without which the order would rest on a tie.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  put("notes", "b", 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  put("documents", "c", 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  put("notes", "a", 4);  // updated last
  auto list = db->doc_list("notes");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  // "a" was created first but written last, so it leads only if the order follows updated_at.
  EXPECT_EQ((*list)[0].id, "a");
  EXPECT_EQ((*list)[1].id, "b");
  EXPECT_TRUE(db->doc_list("interviews")->empty());
}

TEST_F(StorageTest, StoredTextThatIsNotJsonReadsAsNull) {
  RawDb raw(file());
  // The values are collection, id, data, created_at and updated_at. This data is JSON cut off
  // after a colon.
  raw.exec("INSERT INTO docs VALUES ('notes', 'bad', '{\"a\":', 1, 2)");
  // The bytes are a quote, FF and a quote. FF never occurs in UTF-8, and the cast makes the value
  // text, so it passes the column type check and fails only as JSON.
  raw.exec("INSERT INTO docs VALUES ('notes', 'bytes', CAST(X'22FF22' AS TEXT), 1, 1)");
  for (const char* id : {"bad", "bytes"}) {
    auto got = db->doc_get("notes", id);
    ASSERT_TRUE(got && *got) << id;
    EXPECT_TRUE((*got)->data.is_null()) << id;
  }
  EXPECT_EQ(db->doc_list("notes")->size(), 2u);
}

// What the store could not read back is never written; a row written by someone else that
// nests too deep reads as null, like any stored text that is not JSON.
TEST_F(StorageTest, DataNestedTooDeepIsNeitherStoredNorReadBack) {
  using testsupport::nested_arrays;
  put("notes", "kept", json::array());
  // One level over the limit is refused with an error, and exactly the limit is accepted below,
  // which pins the boundary from both sides.
  auto refused = db->doc_put("notes", "deep", json::parse(nested_arrays(util::json_max_depth + 1)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "document data nested deeper than 256 levels");
  EXPECT_FALSE(*db->doc_get("notes", "deep"));
  Doc edge = put("notes", "edge", json::parse(nested_arrays(util::json_max_depth)));
  EXPECT_EQ(util::depth(edge.data), util::json_max_depth);

  RawDb raw(file());
  // Written past the store's own check. At 300000 levels, a reader that recursed once per level
  // could run out of stack.
  raw.exec("INSERT INTO docs VALUES ('notes', 'bomb', '" + nested_arrays(300000) + "', 1, 2)");
  auto got = db->doc_get("notes", "bomb");
  ASSERT_TRUE(got && *got);
  EXPECT_TRUE((*got)->data.is_null());
  auto list = db->doc_list("notes");
  ASSERT_TRUE(list) << list.error();
  // The three are "kept", "edge" and "bomb": the unreadable row still counts, and the refused one
  // left nothing behind.
  EXPECT_EQ(list->size(), 3u);
}

TEST_F(StorageTest, IllTypedColumnFailsTheWholeReadAndStoreStaysUsable) {
  put("notes", "good", 1);
  RawDb raw(file());
  // SQLite keeps a value that does not convert to the column's type as it is, so these inserts
  // succeed and the mismatch shows only on reading.
  raw.exec("INSERT INTO docs VALUES ('notes', 'when', '1', 'yesterday', 2)");
  raw.exec("INSERT INTO docs VALUES ('blobs', 'b', X'00', 1, 2)");
  raw.exec("INSERT INTO segments (session_id, speaker, text, start_ms, end_ms) VALUES ('s', 'You', 'hi', 1.5, 2)");
  raw.exec("INSERT INTO usage (at, model, input_tokens, output_tokens, purpose) VALUES (1, X'61', 1, 1, 'p')");

  auto get = db->doc_get("notes", "when");
  ASSERT_FALSE(get);
  EXPECT_EQ(get.error(), "stored value of created_at is text, not an integer");
  // "good" is in the same collection, yet the list fails as a whole instead of leaving out the bad
  // row.
  auto list = db->doc_list("notes");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), get.error());
  auto blob = db->doc_list("blobs");
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error(), "stored value of data is a blob, not text");
  auto segs = db->seg_list("s");
  ASSERT_FALSE(segs);
  EXPECT_EQ(segs.error(), "stored value of start_ms is a real number, not an integer");
  auto usage = db->usage_summary();
  ASSERT_FALSE(usage);
  EXPECT_EQ(usage.error(), "stored value of model is a blob, not text");

  EXPECT_TRUE(db->doc_get("notes", "good"));
  EXPECT_TRUE(db->doc_put("notes", "after", 2));
}

TEST_F(StorageTest, RecordDeletedRightAfterItsWriteIsReported) {
  RawDb raw(file());
  // The trigger runs as part of the insert itself, so the row is already gone when the put looks
  // for what it wrote. Other collections are untouched.
  raw.exec("CREATE TRIGGER vanish AFTER INSERT ON docs WHEN NEW.collection = 'gone' BEGIN "
           "DELETE FROM docs WHERE collection = NEW.collection AND id = NEW.id; END");
  auto d = db->doc_put("gone", "x", 1);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "document vanished after write");
}

// ---- search ----

// ---- prepared statements ----

// A statement is compiled once and reused after each use; one still in use is not lent again,
// so two readers of the same text never share bindings or a cursor.
TEST(StatementCache, LendsEachTextOnceAtATime) {
  sqlite3* raw = nullptr;
  // An in-memory database is enough, since the statement needs no table.
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  {
    // The block ends the cache before the connection is closed; sqlite3_close refuses while
    // statements are still unfinalised.
    storage::engine::StatementCache cache;
    cache.attach(raw);
    const std::string_view sql = "SELECT ?1 + 1";
    sqlite3_stmt* first_stmt = nullptr;
    {
      auto outer = cache.get(sql);
      ASSERT_TRUE(outer) << outer.error();
      // With a null second argument SQLite gives the first statement of the connection. Only one
      // is compiled so far, so this is the one behind outer.
      first_stmt = sqlite3_next_stmt(raw, nullptr);
      ASSERT_TRUE(outer->bind(1, std::int64_t{10}));
      ASSERT_TRUE(*outer->step());
      auto inner = cache.get(sql);  // while outer is on its row
      ASSERT_TRUE(inner) << inner.error();
      ASSERT_TRUE(inner->bind(1, std::int64_t{20}));
      ASSERT_TRUE(*inner->step());
      // 20 + 1 and 10 + 1: outer still has its own binding and row after inner was bound and
      // stepped.
      EXPECT_EQ(*inner->integer(0), 21);
      EXPECT_EQ(*outer->integer(0), 11);
    }
    // Handed back reset and without bindings: the next use starts afresh, on the kept one.
    auto again = cache.get(sql);
    ASSERT_TRUE(again);
    // Both were handed back at the end of the block, inner first, and the one kept is the one
    // outer had used.
    EXPECT_EQ(sqlite3_next_stmt(raw, nullptr), first_stmt);
    EXPECT_EQ(sqlite3_next_stmt(raw, first_stmt), nullptr);  // the inner one was finalised
    ASSERT_TRUE(*again->step());
    EXPECT_FALSE(again->integer(0));  // NULL + 1: no binding left
    auto bad = cache.get("SELECT * FROM nowhere");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "no such table: nowhere");
  }
  EXPECT_EQ(sqlite3_next_stmt(raw, nullptr), nullptr);  // all finalised with the cache
  sqlite3_close(raw);
}

// Percent, underscore and backslash each get a backslash in front, and the result is wrapped in
// percent signs, so 50% becomes %50\%%. An empty query gives %%, which matches every text. Quotes,
// asterisks, spaces and letter case pass unchanged.
TEST(LikePattern, EscapesOnlyTheThreeSpecialCharacters) {
  struct Case {
    const char* query;
    const char* pattern;
  } cases[] = {
      {"", "%%"}, {"50%", "%50\\%%"}, {"a_b", "%a\\_b%"}, {"c:\\x", "%c:\\\\x%"}, {" É* ", "% É* %"}, {"'\"", "%'\"%"},
  };
  for (const auto& c : cases) EXPECT_EQ(storage::like_pattern(c.query), c.pattern) << c.query;
}

TEST_F(StorageTest, SearchMatchesLiterallyWithAsciiCaseFolding) {
  // Some texts are near misses: an unescaped "50%" would also find "500 items", and an unescaped
  // "a_b" would also find "axb".
  const char* stored[] = {"50% done", "500 items", "axb", "a_b", "Hello World", "é", "back\\slash", "it's"};
  for (const char* t : stored) insert("s", t);
  struct Case {
    const char* query;
    // Must be listed in the byte order that texts() gives.
    std::vector<std::string> found;
  } cases[] = {
      {"50%", {"50% done"}},
      {"a_b", {"a_b"}},
      {"hello WORLD", {"Hello World"}},
      {"É", {}},
      {"\\", {"back\\slash"}},
      {"'", {"it's"}},
      {"'; DROP TABLE segments; --", {}},
      {"", {"50% done", "500 items", "Hello World", "a_b", "axb", "back\\slash", "it's", "é"}},
  };
  for (const auto& c : cases) {
    auto r = db->seg_search(c.query);
    ASSERT_TRUE(r) << c.query << ": " << r.error();
    EXPECT_EQ(texts(*r), c.found) << c.query;
  }
  // All eight rows are still there, so the query containing DROP TABLE was handled as plain text.
  EXPECT_EQ(db->seg_list("s")->size(), std::size(stored));
}

TEST_F(StorageTest, DocSearchLooksAtTheStoredTextOfOneCollection) {
  put("meetings", "m1", json{{"title", "Budget"}});
  put("meetings", "m2", json{{"title", "Standup"}, {"summary", "50% of budget"}});
  put("meetings", "m3", json{{"name", "no title member"}});  // the word is in a value here
  put("meetings", "m4", json{{"other", 1}});
  put("notes", "n1", json{{"title", "Budget"}});
  auto ids = [&](const std::string& q) {
    std::vector<std::string> out;
    auto r = db->doc_search("meetings", q);
    EXPECT_TRUE(r) << r.error();
    for (const auto& d : *r) out.push_back(d.id);
    std::sort(out.begin(), out.end());
    return out;
  };
  // The search sees member names as well as values: m1 and m2 match by their key, m3 by its value,
  // and m4 has the word nowhere.
  EXPECT_EQ(ids("title"), (std::vector<std::string>{"m1", "m2", "m3"}));
  EXPECT_EQ(ids("BUDGET"), (std::vector<std::string>{"m1", "m2"}));
  // Matches because the stored JSON is compact, with no space after the colon.
  EXPECT_EQ(ids("\"other\":1"), (std::vector<std::string>{"m4"}));
  EXPECT_EQ(ids(""), (std::vector<std::string>{"m1", "m2", "m3", "m4"}));
}

TEST_F(StorageTest, SegmentSearchGivesTheNewest200) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 250; ++i) ids.push_back(insert("s", "match " + std::to_string(i), i));
  // The latest segment of all does not match, so it must not take one of the 200 places.
  insert("s", "other", 999);
  auto r = db->seg_search("match");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 200u);
  // Newest first: result 0 is ids[249] and result 199 is ids[50], so the 50 oldest matches are
  // dropped.
  for (std::size_t i = 0; i < r->size(); ++i) EXPECT_EQ((*r)[i].id, ids[249 - i]);
}

// ---- segments ----

TEST_F(StorageTest, SegmentsListInTimeOrderThenInsertionOrder) {
  std::int64_t late = insert("s1", "late", 2000);
  std::int64_t tie1 = insert("s1", "tie one", 1000);
  insert("s2", "other session", 0);
  std::int64_t tie2 = insert("s1", "tie two", 1000);
  // Inserted last but first in time; a negative start sorts as an ordinary number.
  std::int64_t early = insert("s1", "early", -5);
  EXPECT_LT(late, tie1);
  auto r = db->seg_list("s1");
  ASSERT_TRUE(r);
  std::vector<std::int64_t> order;
  for (const auto& s : *r) order.push_back(s.id);
  EXPECT_EQ(order, (std::vector<std::int64_t>{early, tie1, tie2, late}));
  Segment expected{tie1, "s1", "You", "tie one", 1000, 1500, false};
  EXPECT_EQ((*r)[1], expected);
}

TEST_F(StorageTest, BookmarkSetsAndClearsAndIgnoresUnknownIds) {
  std::int64_t id = insert("s", "x");
  EXPECT_TRUE(db->seg_bookmark(id, false));
  EXPECT_FALSE(db->seg_list("s")->front().bookmarked);
  EXPECT_TRUE(db->seg_bookmark(id, true));
  EXPECT_TRUE(db->seg_list("s")->front().bookmarked);
  // An id without a row is a success that changes nothing. The single "0" read at the end shows
  // that no row was added for it.
  EXPECT_TRUE(db->seg_bookmark(id + 100, true));
  EXPECT_TRUE(db->seg_bookmark(id, false));
  RawDb raw(file());
  EXPECT_EQ(raw.column("SELECT bookmarked FROM segments"), (std::vector<std::string>{"0"}));
}

// ---- meetings ----

TEST_F(StorageTest, MeetingDeleteRemovesItsSegmentsAndRecordOnly) {
  put("meetings", "m1", json{{"title", "a"}});
  put("meetings", "m2", json{{"title", "b"}});
  // Shares the id of the deleted meeting, so a delete that looked at the id alone would take it
  // too.
  put("notes", "m1", json{{"title", "same id, other collection"}});
  insert("m1", "one");
  insert("m1", "two");
  insert("m2", "kept");
  EXPECT_TRUE(db->meeting_delete("m1"));
  EXPECT_TRUE(db->seg_list("m1")->empty());
  EXPECT_FALSE(db->doc_get("meetings", "m1")->has_value());
  EXPECT_EQ(db->seg_list("m2")->size(), 1u);
  EXPECT_TRUE(db->doc_get("meetings", "m2")->has_value());
  EXPECT_TRUE(db->doc_get("notes", "m1")->has_value());
  // A meeting that stored no segment, and one that has neither record nor segments.
  EXPECT_TRUE(db->meeting_delete("m2") && db->meeting_delete("m2"));
  EXPECT_TRUE(db->doc_list("meetings")->empty());
}

TEST_F(StorageTest, FailedMeetingDeleteKeepsTheSegments) {
  put("meetings", "m", json{{"title", "a"}});
  insert("m", "one");
  {
    RawDb raw(file());
    // Makes the delete of the record fail inside the transaction, so any removal of segments has
    // to be rolled back with it.
    raw.exec("CREATE TRIGGER keep BEFORE DELETE ON docs BEGIN SELECT RAISE(ABORT, 'record is protected'); END");
  }
  auto st = db->meeting_delete("m");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "record is protected");
  EXPECT_EQ(db->seg_list("m")->size(), 1u);
  EXPECT_TRUE(db->doc_get("meetings", "m")->has_value());
  // The failed transaction is not left open: later writes commit.
  insert("m", "two");
  RawDb raw(file());
  // Read over a second connection, which sees only committed rows.
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM segments"), "2");
}

// ---- usage ----

TEST_F(StorageTest, UsageSummaryGroupsByModelInByteOrder) {
  auto empty = db->usage_summary();
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, UsageSummary{});

  ASSERT_TRUE(db->usage_add("b-model", 10, 1, "chat"));
  ASSERT_TRUE(db->usage_add("a-model", 5, 2, "summary"));
  ASSERT_TRUE(db->usage_add("b-model", 7, 3, "chat"));
  // Differs from "b-model" only in case. It gets its own row and comes before "a-model", since
  // capitals have lower byte values.
  ASSERT_TRUE(db->usage_add("B-model", 1, 1, "chat"));
  // Milliseconds in a day. The planted rows at 31 and 29 days lie on either side of the 30-day
  // window.
  const std::int64_t day = 86'400'000;
  {
    RawDb raw(file());
    raw.exec("INSERT INTO usage (at, model, input_tokens, output_tokens, purpose) VALUES (" +
             std::to_string(util::now_ms() - 31 * day) + ", 'a-model', 100, 100, 'old')");
    raw.exec("INSERT INTO usage (at, model, input_tokens, output_tokens, purpose) VALUES (" +
             std::to_string(util::now_ms() - 29 * day) + ", 'c-model', 1, 2, 'recent')");
    raw.exec("INSERT INTO usage (at, model, input_tokens, output_tokens, purpose) VALUES (-1, 'd-model', 1, 1, 'x')");
  }
  auto s = db->usage_summary();
  ASSERT_TRUE(s) << s.error();
  // Each row holds the model, the number of entries, and the input and output sums: a-model has 5
  // + 100 = 105 and 2 + 100 = 102. The d-model row, dated before 1970, is in neither list.
  EXPECT_EQ(s->all_time, (std::vector<UsageRow>{
                             {"B-model", 1, 1, 1}, {"a-model", 2, 105, 102}, {"b-model", 2, 17, 4}, {"c-model", 1, 1, 2}}));
  EXPECT_EQ(s->last_30_days, (std::vector<UsageRow>{
                                 {"B-model", 1, 1, 1}, {"a-model", 1, 5, 2}, {"b-model", 2, 17, 4}, {"c-model", 1, 1, 2}}));
  RawDb raw(file());
  auto at = std::stoll(raw.scalar("SELECT at FROM usage WHERE purpose = 'summary'"));
  // The store sets the time itself; a minute of slack allows for a slow machine.
  EXPECT_LE(std::llabs(util::now_ms() - at), 60'000);
}

// ---- wipe ----

TEST_F(StorageTest, WipeEmptiesEverythingAndKeepsIdsGrowing) {
  const std::string secret = "zebra-quartz-1729";
  for (int i = 0; i < 50; ++i) {
    // The padding spreads the marker over many database pages, with even numbers going to meetings
    // and odd ones to notes.
    put(i % 2 ? "notes" : "meetings", "r" + std::to_string(i), json{{"body", secret + std::string(3000, 'x')}});
    insert("s", secret + " said " + std::to_string(i));
  }
  // The highest id before the wipe; an emptied table must not start handing out old ids again.
  std::int64_t before = insert("s", "last");
  ASSERT_TRUE(db->usage_add(secret, 1, 1, "chat"));
  ASSERT_TRUE(db->wipe_all());

  for (const char* c : {"notes", "meetings"}) EXPECT_TRUE(db->doc_list(c)->empty()) << c;
  EXPECT_TRUE(db->seg_search("")->empty());
  EXPECT_EQ(*db->usage_summary(), UsageSummary{});
  EXPECT_GT(insert("s", "after"), before);
  // The search index holds none of the old texts either, not even as deleted entries.
  EXPECT_EQ(RawDb(file()).scalar("SELECT count(*) FROM docs_search_idx"), "0");

  // Searches the raw bytes, because a plain SQLite delete can leave old text in free pages or in
  // the write-ahead log. The side files may not exist.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    auto p = dir.path() / (std::string("tolvik.db") + suffix);
    if (!std::filesystem::exists(p)) continue;
    EXPECT_EQ(testsupport::read_file(p).find(secret), std::string::npos) << "text left in " << p;
  }
}

TEST_F(StorageTest, FailedWipeLeavesEveryRow) {
  put("notes", "n", 1);
  insert("s", "kept");
  ASSERT_TRUE(db->usage_add("m", 1, 1, "chat"));
  {
    RawDb raw(file());
    // Only the delete on usage fails, so documents and segments survive only if the wipe is one
    // transaction.
    raw.exec("CREATE TRIGGER keep BEFORE DELETE ON usage BEGIN SELECT RAISE(ABORT, 'usage is protected'); END");
  }
  auto st = db->wipe_all();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "usage is protected");
  EXPECT_EQ(db->doc_list("notes")->size(), 1u);
  EXPECT_EQ(db->seg_list("s")->size(), 1u);
  EXPECT_EQ(db->usage_summary()->all_time.size(), 1u);
}

// ---- sharing the store ----

TEST_F(StorageTest, ConcurrentCallersAreSerialised) {
  constexpr int kThreads = 6, kEach = 100;
  std::vector<std::vector<std::int64_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread appends only to its own vector, so ids needs no lock and is read after the
      // joins. A failed insert shows up as a missing id in the count of 600.
      for (int i = 0; i < kEach; ++i) {
        auto id = db->seg_insert("s", "You", "t" + std::to_string(t), i, i + 1);
        if (id) ids[t].push_back(*id);
        auto d = db->doc_put("notes", std::to_string(t) + "-" + std::to_string(i % 10), json{{"i", i}});
        EXPECT_TRUE(d) << d.error();
        EXPECT_TRUE(db->usage_summary());
      }
    });
  for (auto& th : threads) th.join();
  std::set<std::int64_t> unique;
  for (const auto& v : ids) unique.insert(v.begin(), v.end());
  EXPECT_EQ(unique.size(), std::size_t{kThreads * kEach});
  EXPECT_EQ(db->seg_list("s")->size(), std::size_t{kThreads * kEach});
  // Ids repeat every ten rounds, so six threads leave 60 documents and the other puts are updates.
  EXPECT_EQ(db->doc_list("notes")->size(), std::size_t{kThreads * 10});
}

}  // namespace
