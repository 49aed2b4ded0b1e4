#include "lib/instance.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

#include "support/temp_dir.hpp"

TEST(Instance, SecondStartAsksTheFirstToShowItself) {
  testsupport::TempDir dir;
  auto first = lib::Instance::acquire(dir.path());
  ASSERT_TRUE(first && *first);
  std::atomic<int> shows{0};
  ASSERT_TRUE((*first)->listen([&](const std::string&) { ++shows; }));

  // The lock is per open file, so a second start is a second process.
  pid_t pid = ::fork();
  if (pid == 0) {
    auto second = lib::Instance::acquire(dir.path());
    ::_exit(second && !*second ? 0 : 1);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  EXPECT_EQ(WEXITSTATUS(st), 0);
  for (int i = 0; i < 200 && shows.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(shows.load(), 1);
  (*first)->stop();
}

TEST(Instance, LockOfADeadProcessDoesNotBlock) {
  testsupport::TempDir dir;
  pid_t pid = ::fork();
  if (pid == 0) {
    auto held = lib::Instance::acquire(dir.path());
    (void)held.value()->listen([](const std::string&) {});
    ::_exit(0);  // dies holding the lock and leaving its socket behind
  }
  ::waitpid(pid, nullptr, 0);
  auto again = lib::Instance::acquire(dir.path());
  ASSERT_TRUE(again && *again);
  EXPECT_TRUE((*again)->listen([](const std::string&) {}));
}

// A start from a launcher hands over its startup id; one that could upset the window system (a
// blank, a control byte, an overlong text) is dropped, and the window is shown all the same.
TEST(Instance, SecondStartHandsOverItsStartupId) {
  testsupport::TempDir dir;
  auto first = lib::Instance::acquire(dir.path());
  ASSERT_TRUE(first && *first);
  std::mutex m;
  std::vector<std::string> ids;
  ASSERT_TRUE((*first)->listen([&](const std::string& id) {
    std::lock_guard l(m);
    ids.push_back(id);
  }));
  const std::string cases[][2] = {
      {"launcher-42-host-tolvik-0_TIME12345", "launcher-42-host-tolvik-0_TIME12345"},
      {"", ""},
      {"two words", ""},
      {"bell\a", ""},
      {std::string(201, 'x'), ""},
      {std::string(200, 'y'), std::string(200, 'y')},
  };
  for (const auto& [given, _] : cases) {
    pid_t pid = ::fork();
    if (pid == 0) {
      if (given.empty()) ::unsetenv("DESKTOP_STARTUP_ID");
      else ::setenv("DESKTOP_STARTUP_ID", given.c_str(), 1);
      auto second = lib::Instance::acquire(dir.path());
      ::_exit(second && !*second ? 0 : 1);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    EXPECT_EQ(WEXITSTATUS(st), 0);
  }
  for (int i = 0; i < 300; ++i) {
    {
      std::lock_guard l(m);
      if (ids.size() == std::size(cases)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  (*first)->stop();
  ASSERT_EQ(ids.size(), std::size(cases));
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], cases[i][1]) << "case " << i;
}
