#include "command/pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "support/threads.hpp"

using namespace std::chrono_literals;
using testsupport::process_threads;

namespace {

// Polls `done` every 10 ms for at most 10 s.
template <class F>
bool eventually(F done) {
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// Tasks that hold their thread until released.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> waiting{0};
  std::function<void()> task() {
    return [this] {
      ++waiting;
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return open; });
      --waiting;
    };
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(m);
      open = true;
    }
    cv.notify_all();
  }
};

}  // namespace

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

// A burst of calls grows the pool to one thread per held task; once idle for the pool's idle
// time every thread ends (the process's own count falls back), and the pool grows again when
// needed, still never leaving a task behind a long one while the cap allows another thread.
TEST(Pool, IdleThreadsRetireAndThePoolGrowsAgain) {
  const std::size_t before = process_threads();
  cmd::Pool pool("test", 8, 100ms);
  Gate burst;
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(pool.submit(burst.task()));
  ASSERT_TRUE(eventually([&] { return burst.waiting.load() == 8; }));
  EXPECT_EQ(pool.thread_count(), 8u);
  EXPECT_EQ(process_threads(), before + 8);
  burst.release();
  EXPECT_TRUE(eventually([&] { return pool.thread_count() == 0 && process_threads() == before; }))
      << pool.thread_count() << " pool threads, " << process_threads() - before << " more than before";

  Gate long_one;
  ASSERT_TRUE(pool.submit(long_one.task()));
  std::atomic<bool> short_ran{false};
  ASSERT_TRUE(pool.submit([&] { short_ran = true; }));
  EXPECT_TRUE(eventually([&] { return short_ran.load(); }));
  EXPECT_EQ(long_one.waiting.load(), 1);
  long_one.release();
  EXPECT_TRUE(pool.shutdown(5s));
  EXPECT_EQ(process_threads(), before);
}
