#include "command/pool.hpp"

#include <gtest/gtest.h>

#include <atomic>

TEST(Pool, GrowsOnDemandUpToTheCapAndJoins) {
  std::atomic<int> running{0}, peak{0}, done{0};
  {
    cmd::Pool pool("test", 4);
    for (int i = 0; i < 12; ++i)
      ASSERT_TRUE(pool.submit([&] {
        int now = ++running;
        int p = peak.load();
        while (now > p && !peak.compare_exchange_weak(p, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        --running;
        ++done;
      }));
    EXPECT_LE(pool.thread_count(), 4u);
    EXPECT_TRUE(pool.shutdown(std::chrono::seconds(5)));
    EXPECT_FALSE(pool.submit([] {}));
  }
  EXPECT_EQ(done.load(), 12);
  EXPECT_EQ(peak.load(), 4);
}

TEST(Pool, ATaskThatThrowsDoesNotKillTheWorker) {
  cmd::Pool pool("test", 1);
  std::atomic<bool> ran{false};
  pool.submit([] { throw std::runtime_error("x"); });
  pool.submit([&] { ran = true; });
  pool.shutdown(std::chrono::seconds(5));
  EXPECT_TRUE(ran.load());
}
