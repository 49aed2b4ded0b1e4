// Programs started on the user's behalf create files as the user would, not as privately as
// the app's own data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/temp_dir.hpp"
#include "util/child.hpp"
#include "util/fs.hpp"

namespace {

TEST(SpawnDetached, TheProgramGetsTheUsersFileCreationMask) {
  const mode_t was = ::umask(027);
  util::keep_created_files_private();  // as the app does at start
  testsupport::TempDir dir;
  const auto out = dir / "mask";
  ASSERT_TRUE(util::spawn_detached({"/bin/sh", "-c", "umask > " + out.string() + ".part && mv " + out.string() + ".part " + out.string()}));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(testsupport::read_file(out), "0027\n");
  ::umask(was);
}

}  // namespace
