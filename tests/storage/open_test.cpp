/*
 * Checks what opening a store does to its file and what it reports when it cannot. Schema, journal
 * mode and file modes are read from outside the store, through a second connection or the file
 * system. Files that fail to open are compared byte for byte with what was written. The last two
 * tests hold an exclusive lock on another connection, released in time in one and kept in the
 * other.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "raw_db.hpp"
#include "storage/storage.hpp"
#include "support/temp_dir.hpp"

using storagetest::RawDb;
using testsupport::mode_of;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

TEST(StorageOpen, CreatesTheSchemaInWalModeAndKeepsRowsOnReopen) {
  TempDir dir;
  const auto file = dir / "tolvik.db";
  {
    // The block closes the store, so the rows read below have to come from the file.
    auto db = Storage::open(file);
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE(db->doc_put("notes", "n", 1));
    ASSERT_TRUE(db->seg_insert("s", "You", "hi", 0, 1));
  }
  auto db = Storage::open(file);
  ASSERT_TRUE(db) << db.error();
  EXPECT_TRUE(db->doc_get("notes", "n")->has_value());
  EXPECT_EQ(db->seg_list("s")->size(), 1u);

  RawDb raw(file);
  EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
  // The filter drops SQLite's own names, such as the automatic index behind the primary key of
  // docs. The rest includes the tables FTS5 makes for docs_search, so a new table, index or
  // trigger must be added here in name order.
  EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite%' ORDER BY name"),
            (std::vector<std::string>{"docs", "docs_search", "docs_search_backlog", "docs_search_config", "docs_search_content",
                                      "docs_search_data", "docs_search_delete", "docs_search_docsize",
                                      "docs_search_idx", "docs_search_insert", "docs_search_update", "segments",
                                      "segments_session", "usage"}));
  EXPECT_EQ(raw.scalar("SELECT sql FROM sqlite_master WHERE name = 'segments_session'"),
            "CREATE INDEX segments_session ON segments(session_id, start_ms)");
  EXPECT_EQ(raw.scalar("SELECT sql FROM sqlite_master WHERE name = 'docs'"),
            "CREATE TABLE docs (\n"
            "               collection TEXT NOT NULL, id TEXT NOT NULL, data TEXT NOT NULL,\n"
            "               created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,\n"
            "               PRIMARY KEY (collection, id))");
}

TEST(StorageOpen, FilesArePrivateWhateverTheUmask) {
  TempDir dir;
  const auto file = dir / "tolvik.db";
  write_file(dir / "tolvik.db-wal", "");  // left by an earlier run, too open
  ::chmod((dir / "tolvik.db-wal").c_str(), 0644);
  // With a mask of 0 nothing trims the modes asked for, so 0600 has to come from the store. The
  // mask belongs to the whole process and is put back before an assertion can return early.
  mode_t old = ::umask(0);
  auto db = Storage::open(file);
  ::umask(old);
  ASSERT_TRUE(db) << db.error();
  ASSERT_TRUE(db->doc_put("notes", "n", 1));
  // Checked while db is open, because closing the last connection normally removes the -wal and
  // -shm files.
  for (const char* name : {"tolvik.db", "tolvik.db-wal", "tolvik.db-shm"}) EXPECT_EQ(mode_of(dir / name), 0600u) << name;
}

TEST(StorageOpen, ExistingLooseFileIsTightened) {
  TempDir dir;
  const auto file = dir / "tolvik.db";
  { ASSERT_TRUE(Storage::open(file)); }
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(Storage::open(file));
  EXPECT_EQ(mode_of(file), 0600u);
}

// A damaged, foreign or unreachable file is reported, never replaced.
TEST(StorageOpen, FailuresGiveTheEngineTextAndLeaveTheFile) {
  TempDir dir;
  // A real database whose first b-tree page is overwritten after the header.
  const auto good = dir / "good.db";
  {
    RawDb raw(good);
    raw.exec("CREATE TABLE t (x); INSERT INTO t VALUES ('keep me')");
  }
  std::string damaged = read_file(good);
  // The 100-byte file header stays whole, so the file still passes as a database and the error
  // comes from the page content behind it, bytes 100 to 4095.
  for (std::size_t i = 100; i < 4096 && i < damaged.size(); ++i) damaged[i] = '\xA5';

  struct Case {
    const char* name;
    std::string contents;  // empty: no file is written
    std::string error;
    bool with_path;        // the text is followed by ": " and the path
  } cases[] = {
      {"text.db", std::string(8192, 't'), "file is not a database", false},
      {"damaged.db", damaged, "database disk image is malformed", false},
      {"missing/folder/tolvik.db", "", "unable to open database file", true},
  };
  for (const auto& c : cases) {
    const auto path = dir / c.name;
    if (!c.contents.empty()) write_file(path, c.contents);
    auto db = Storage::open(path);
    ASSERT_FALSE(db) << c.name;
    EXPECT_EQ(db.error(), c.with_path ? c.error + ": " + path.string() : c.error) << c.name;
    if (!c.contents.empty()) {
      EXPECT_EQ(read_file(path), c.contents) << c.name;
    }
  }

  auto folder = Storage::open(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().find(dir.path().string()), std::string::npos) << folder.error();

  // As a C string this path would end at the NUL and name the file "a" instead.
  std::string with_nul = (dir / "a").string() + std::string(1, '\0') + "b";
  auto nul = Storage::open(std::filesystem::path(with_nul));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "the database path contains a NUL character");
}

TEST(StorageOpen, WaitsForAnotherConnectionsLockThenReportsIt) {
  TempDir dir;
  const auto file = dir / "tolvik.db";
  RawDb other(file);
  other.exec("PRAGMA locking_mode=EXCLUSIVE; CREATE TABLE t (x); BEGIN EXCLUSIVE; INSERT INTO t VALUES ('keep me')");

  // Released after a second: the open waits for it and succeeds.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // In exclusive locking mode COMMIT alone keeps the file locked; the lock goes only when the
    // file is next read after the return to NORMAL, hence the SELECT.
    other.exec("COMMIT; PRAGMA locking_mode=NORMAL; SELECT 1 FROM t");
  });
  auto start = std::chrono::steady_clock::now();
  auto waited = Storage::open(file);
  // Joined before the assertion, as returning with a joinable thread would end the process.
  release.join();
  ASSERT_TRUE(waited) << waited.error();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST(StorageOpen, LockHeldPastTheBusyTimeoutFails) {
  TempDir dir;
  const auto file = dir / "tolvik.db";
  RawDb other(file);
  other.exec("PRAGMA locking_mode=EXCLUSIVE; CREATE TABLE t (x); BEGIN EXCLUSIVE; INSERT INTO t VALUES ('keep me')");
  auto start = std::chrono::steady_clock::now();
  auto db = Storage::open(file);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error(), "database is locked");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
  other.exec("COMMIT");
  // The failed open leaves the holder's transaction intact: it still commits and its row is there.
  EXPECT_EQ(other.scalar("SELECT x FROM t"), "keep me");
}

}  // namespace
