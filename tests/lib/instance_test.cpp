#include "lib/instance.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/temp_dir.hpp"

TEST(Instance, SecondStartAsksTheFirstToShowItself) {
  testsupport::TempDir dir;
  auto first = lib::Instance::acquire(dir.path());
  ASSERT_TRUE(first && *first);
  std::atomic<int> shows{0};
  ASSERT_TRUE((*first)->listen([&] { ++shows; }));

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
    (void)held.value()->listen([] {});
    ::_exit(0);  // dies holding the lock and leaving its socket behind
  }
  ::waitpid(pid, nullptr, 0);
  auto again = lib::Instance::acquire(dir.path());
  ASSERT_TRUE(again && *again);
  EXPECT_TRUE((*again)->listen([] {}));
}
