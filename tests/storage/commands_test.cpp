/*
 * Runs the JSON command bodies against a real store in a temporary folder and compares whole
 * replies as text, so member order counts as well as values. The fixture opens a fresh store per
 * test, and text() turns success and failure into one comparable string. One test takes documents,
 * segments and usage from insert to wipe; the other drops the tables through a second connection
 * and expects the engine's message.
 */
#include "storage/commands.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "raw_db.hpp"
#include "support/temp_dir.hpp"

using storagetest::RawDb;
using testsupport::TempDir;
using util::json;

namespace {

class StorageCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = Storage::open(dir / "tolvik.db");
    ASSERT_TRUE(s) << s.error();
    db.emplace(std::move(*s));
  }
  static std::string text(const storage::Reply& r) { return r ? util::dump(*r) : "error: " + r.error(); }

  // Declared before db, so that the store is destroyed, and its file closed, before the folder
  // object goes.
  TempDir dir;
  std::optional<Storage> db;
};

TEST_F(StorageCommands, RepliesHaveTheirMembersInRecordOrder) {
  // The input has title before body and z before a; inside data the reply sorts them, while the
  // outer members keep the record's order.
  auto put = storage::doc_put_json(*db, "notes", "n1", json::parse(R"({"title":"T","body":{"z":1,"a":2}})"));
  ASSERT_TRUE(put) << put.error();
  // The time comes from the clock, so it is read from the reply; a first put gives both stamps the
  // same value.
  const std::string at = std::to_string((*put)["created_at"].get<std::int64_t>());
  const std::string doc =
      R"({"id":"n1","collection":"notes","data":{"body":{"a":2,"z":1},"title":"T"},"created_at":)" + at +
      R"(,"updated_at":)" + at + "}";
  EXPECT_EQ(text(put), doc);
  EXPECT_EQ(text(storage::doc_get_json(*db, "notes", "n1")), doc);
  EXPECT_EQ(text(storage::doc_list_json(*db, "notes")), "[" + doc + "]");
  // The search runs over the stored JSON text, so a member name matches too.
  EXPECT_EQ(text(storage::doc_search_json(*db, "notes", "body")), "[" + doc + "]");
  EXPECT_EQ(text(storage::doc_get_json(*db, "resume", "main")), "null");

  auto id = db->seg_insert("m", "Others", "héllo", 160, 3200);
  ASSERT_TRUE(id);
  const std::string seg = R"({"id":)" + std::to_string(*id) +
                          R"(,"session_id":"m","speaker":"Others","text":"héllo","start_ms":160,"end_ms":3200,"bookmarked":true})";
  EXPECT_EQ(text(storage::seg_bookmark_json(*db, *id, true)), "null");
  EXPECT_EQ(text(storage::seg_list_json(*db, "m")), "[" + seg + "]");
  // Only ASCII letters match across case: É does not find é, but H finds h.
  EXPECT_EQ(text(storage::seg_search_json(*db, "HÉ")), "[]");
  EXPECT_EQ(text(storage::seg_search_json(*db, "H")), "[" + seg + "]");

  // Usage recorded now falls in both periods, hence one row text for both.
  ASSERT_TRUE(db->usage_add("model-x", 12, 34, "chat"));
  const std::string row = R"([{"model":"model-x","requests":1,"input_tokens":12,"output_tokens":34}])";
  EXPECT_EQ(text(storage::usage_summary_json(*db)), R"({"all_time":)" + row + R"(,"last_30_days":)" + row + "}");

  EXPECT_EQ(text(storage::doc_delete_json(*db, "notes", "missing")), "null");
  EXPECT_EQ(text(storage::meeting_delete_json(*db, "m")), "null");
  EXPECT_EQ(text(storage::seg_list_json(*db, "m")), "[]");
  EXPECT_EQ(text(storage::wipe_all_data_json(*db)), "null");
  EXPECT_EQ(text(storage::doc_list_json(*db, "notes")), "[]");
  EXPECT_EQ(text(storage::usage_summary_json(*db)), R"({"all_time":[],"last_30_days":[]})");
}

TEST_F(StorageCommands, StoreFailuresReachThePageUnchanged) {
  {
    RawDb raw(dir / "tolvik.db");
    raw.exec("DROP TABLE docs; DROP TABLE segments; DROP TABLE usage");
  }
  using Call = std::function<storage::Reply()>;
  struct Case {
    const char* name;
    Call call;
    const char* error;
  } cases[] = {
      {"doc_put", [&] { return storage::doc_put_json(*db, "c", "i", 1); }, "no such table: docs"},
      {"doc_get", [&] { return storage::doc_get_json(*db, "c", "i"); }, "no such table: docs"},
      {"doc_list", [&] { return storage::doc_list_json(*db, "c"); }, "no such table: docs"},
      {"doc_search", [&] { return storage::doc_search_json(*db, "c", "q"); }, "no such table: docs"},
      {"doc_delete", [&] { return storage::doc_delete_json(*db, "c", "i"); }, "no such table: docs"},
      {"seg_list", [&] { return storage::seg_list_json(*db, "s"); }, "no such table: segments"},
      {"seg_search", [&] { return storage::seg_search_json(*db, "q"); }, "no such table: segments"},
      {"seg_bookmark", [&] { return storage::seg_bookmark_json(*db, 1, true); }, "no such table: segments"},
      {"meeting_delete", [&] { return storage::meeting_delete_json(*db, "m"); }, "no such table: segments"},
      {"usage_summary", [&] { return storage::usage_summary_json(*db); }, "no such table: usage"},
      {"wipe_all_data", [&] { return storage::wipe_all_data_json(*db); }, "no such table: docs"},
  };
  for (const auto& c : cases) {
    auto r = c.call();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  // The store is usable once the tables are back.
  ASSERT_TRUE(Storage::open(dir / "tolvik.db"));
  // db was opened before the drop; the tables came back through another, short-lived store. A
  // failure would make text() start with "error", which a reply holding "v" does not contain.
  EXPECT_EQ(text(storage::doc_put_json(*db, "c", "i", "v")).find("error"), std::string::npos);
}

}  // namespace
