/*
 * Runs the log against a temporary folder and reads the results back through the file itself or
 * through recent(). The folder and the on/off switch belong to the process, not to an object, so
 * the fixture resets them before and after each test. The cases follow a message from log() or
 * report() into the file, past the size limit into a second file, and back out as lines.
 */
#include "diag/diag.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/opener.hpp"
#include "support/temp_dir.hpp"

using testsupport::read_file;
using testsupport::TempDir;

namespace {

// Each test gets its own log folder; the folder is process-wide and set once, so reset it.
class DiagTest : public ::testing::Test {
 protected:
  // The reset has to come first: a folder that is already set wins over a later set_log_dir, and
  // the log would go to the previous test's directory.
  void SetUp() override {
    diag::reset_for_tests();
    diag::set_log_dir(dir.path() / "logs");
    diag::set_enabled(true);
  }
  void TearDown() override { diag::reset_for_tests(); }
  std::filesystem::path log() const { return dir.path() / "logs" / "tolvik.log"; }
  TempDir dir;
};

}  // namespace

TEST_F(DiagTest, LineFormatAndLineFeeds) {
  testing::internal::CaptureStderr();
  diag::log("first\nsecond\r end");
  std::string err = testing::internal::GetCapturedStderr();
  // The error stream gets the message unchanged behind a prefix, line feed included. Only the file
  // copy is flattened, with the line feed turned into a space and the carriage return kept.
  EXPECT_EQ(err, "[tolvik] first\nsecond\r end\n");
  std::string text = read_file(log());
  ASSERT_GE(text.size(), 20u);
  // "YYYY-MM-DD HH:MM:SS " then the message on one line.
  EXPECT_EQ(text[4], '-');
  EXPECT_EQ(text[13], ':');
  EXPECT_EQ(text.substr(20), "first second\r end\n");
  struct stat st{};
  ASSERT_EQ(::stat(log().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DiagTest, SetOnceAndSwitch) {
  diag::set_log_dir(dir.path() / "other");
  EXPECT_EQ(*diag::log_dir(), dir.path() / "logs");
  diag::set_enabled(false);
  diag::log("hidden");
  // While off, log() does not even create the file.
  EXPECT_FALSE(std::filesystem::exists(log()));
  diag::set_enabled(true);
  diag::log("shown");
  diag::set_enabled(false);
  auto lines = diag::recent(10);  // still readable while off
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" shown"));
}

TEST_F(DiagTest, RotatesAtOneMebibyte) {
  std::filesystem::create_directories(log().parent_path());
  // One byte under 1,048,576. The size is looked at before a write, so "below" still goes into
  // this file and takes it past the limit, and the next message finds it too large and moves it to
  // ".1".
  testsupport::write_file(log(), std::string(1048575, 'a'));
  diag::log("below");
  EXPECT_FALSE(std::filesystem::exists(log().string() + ".1"));
  EXPECT_GT(std::filesystem::file_size(log()), 1048576u);
  diag::log("after");
  ASSERT_TRUE(std::filesystem::exists(log().string() + ".1"));
  auto lines = diag::recent(200);
  // Only the current file is read; the lines moved to ".1" are not returned.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" after"));
}

TEST_F(DiagTest, RecentLimits) {
  std::filesystem::create_directories(log().parent_path());
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\r\n";
  testsupport::write_file(log(), text);
  EXPECT_TRUE(diag::recent(0).empty());
  auto all = diag::recent(1000);
  ASSERT_EQ(all.size(), 200u);
  EXPECT_EQ(all.front(), "line 100");
  EXPECT_EQ(all.back(), "line 299");
  EXPECT_EQ(diag::recent(2), (std::vector<std::string>{"line 298", "line 299"}));
  testsupport::write_file(log(), "ok\n\xff\n");
  EXPECT_TRUE(diag::recent(5).empty());  // not UTF-8 counts as empty
}

TEST_F(DiagTest, ReportCleansWindowAndMessage) {
  struct Case {
    std::string window, message, expected;
  } cases[] = {
      {"main window!", "a\nb\rc", "ui error (mainwindow): a b c"},
      {"", "x", "ui error (): x"},
      {"--!!", "x", "ui error (): x"},
      {"abcdefghijklmnopqrstuvwxyz", "x", "ui error (abcdefghijklmnop): x"},
  };
  for (const auto& c : cases) {
    // The window label loses its space and punctuation and is cut to 16 characters. In the message
    // a carriage return becomes a space too, unlike in log().
    diag::report(c.window, c.message);
    EXPECT_TRUE(diag::recent(1).at(0).ends_with(c.expected)) << c.expected;
  }
  std::string long_msg;
  for (int i = 0; i < 700; ++i) long_msg += "é";
  diag::report("main", long_msg);
  std::string line = diag::recent(1).at(0);
  std::string tail = line.substr(line.find("): ") + 3);
  // The cut counts characters, not bytes: 700 are sent, 600 stay, and no two-byte letter is split.
  EXPECT_EQ(tail.size(), 1200u);  // 600 two-byte characters
}

TEST_F(DiagTest, OpenFolderCreatesItAndUsesTheOpener) {
  std::vector<std::string> opened;
  auto old = platform::set_opener([&](const std::string& t) -> util::Status {
    opened.push_back(t);
    return {};
  });
  // Opening the folder works with logging off, and creates the directory although nothing has been
  // written yet.
  diag::set_enabled(false);
  ASSERT_TRUE(diag::open_folder());
  platform::set_opener(old);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "logs"));
  EXPECT_EQ(opened, std::vector<std::string>{(dir.path() / "logs").string()});
  diag::reset_for_tests();
  auto r = diag::open_folder();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Log folder not set up");
}
