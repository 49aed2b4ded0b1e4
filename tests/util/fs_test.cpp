// Atomic replacement of a file: temporary files of earlier runs never block a save, and the
// ones a crash left behind are recognised and removed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "util/fs.hpp"

namespace {

using testsupport::TempDir;
namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

TEST(AtomicWrite, LeftoversOfAnEarlierRunWithTheSamePidDoNotBlockTheSave) {
  TempDir dir;
  const fs::path target = dir / "settings.json";
  // What a killed run with this process's id left behind, counted from the start.
  const std::string stem = "settings.json.tmp." + std::to_string(::getpid()) + ".";
  for (int n = 0; n < 2000; ++n) testsupport::write_file(dir / (stem + std::to_string(n)), "old");
  const auto before = names_in(dir.path());

  for (const std::string text : {"first", "second"}) {
    auto written = util::write_file_atomic(target, text);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(testsupport::read_file(target), text);
  }
  auto after = names_in(dir.path());
  after.erase("settings.json");
  EXPECT_EQ(after, before);  // no temporary file of its own stays behind
  EXPECT_EQ(testsupport::mode_of(target) & 0777, 0600u);
}

TEST(AtomicWrite, OnlyTheTemporaryFilesOfAtomicWritesAreRemoved) {
  TempDir dir;
  const std::vector<std::string> ours = {
      "settings.json.tmp.4242.17",                   // an earlier run's pid and counter
      "window-state.json.tmp.31.0",
      "settings.json.tmp.1.9f86d081884c7d65",        // the random form
  };
  const std::vector<std::string> others = {
      "settings.json", "tolvik.db", "notes.tmp", "settings.json.tmp", "settings.json.tmp.12",
      "settings.json.tmp.12.", "settings.json.tmp..5", "settings.json.tmp.x1.2", "settings.json.tmp.1.2.bak",
      ".tmp.1.2", "base.en.bin.part",
  };
  for (const auto& n : ours) testsupport::write_file(dir / n, "x");
  for (const auto& n : others) testsupport::write_file(dir / n, "x");
  // Folders and what lies below the folder itself are left alone.
  fs::create_directories(dir / "logs.tmp.1.2");
  fs::create_directories(dir / "models");
  testsupport::write_file(dir / "models" / "settings.json.tmp.1.2", "x");
  fs::create_symlink(dir / "tolvik.db", dir / "link.tmp.1.2");

  util::remove_write_leftovers(dir.path());
  std::set<std::string> want(others.begin(), others.end());
  want.insert({"logs.tmp.1.2", "models", "link.tmp.1.2"});
  EXPECT_EQ(names_in(dir.path()), want);
  EXPECT_TRUE(fs::exists(dir / "models" / "settings.json.tmp.1.2"));
}

}  // namespace
