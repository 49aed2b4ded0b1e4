// The worker pool: every item of every pass done exactly once, in parts of at least the grain.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "whisper/pool.hpp"

namespace {

TEST(Pool, EveryItemOnceInPartsOfAtLeastTheGrain) {
  for (int threads : {1, 3, 8}) {
    whisper::Pool pool(threads);
    struct Case {
      int64_t n, grain;
    };
    for (const Case c : {Case{1, 1}, Case{7, 1}, Case{64, 3}, Case{1000, 1}, Case{1000, 999}, Case{100003, 64}}) {
      std::vector<std::atomic<int>> seen(size_t(c.n));
      std::atomic<int> parts{0}, short_parts{0};
      // Many passes back to back: a chunk lost or done twice between passes shows here.
      for (int pass = 0; pass < 200; ++pass)
        pool.run(c.n, c.grain, [&](int64_t b, int64_t e) {
          ++parts;
          if (e - b < c.grain && e - b < c.n) ++short_parts;
          for (int64_t i = b; i < e; ++i) ++seen[size_t(i)];
        });
      for (int64_t i = 0; i < c.n; ++i) ASSERT_EQ(seen[size_t(i)].load(), 200) << threads << " " << c.n << " " << i;
      EXPECT_EQ(short_parts.load(), 0) << threads << " " << c.n;
      if (threads == 1 || c.n < 2 * c.grain) {
        EXPECT_EQ(parts.load(), 200) << threads << " " << c.n;
      }
    }
  }
}

TEST(Pool, PassesFromTwoPoolsAndIdleGapsDoNotMix) {
  // Workers that fell asleep between passes wake for the next one; two pools run side by side.
  whisper::Pool a(4), b(4);
  for (int round = 0; round < 3; ++round) {
    std::atomic<int64_t> sum_a{0}, sum_b{0};
    std::thread other([&] { b.run(5000, 1, [&](int64_t s, int64_t e) { sum_b += e - s; }); });
    a.run(5000, 1, [&](int64_t s, int64_t e) { sum_a += e - s; });
    other.join();
    EXPECT_EQ(sum_a.load(), 5000);
    EXPECT_EQ(sum_b.load(), 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // past the spin: everyone sleeps
  }
}

}  // namespace
