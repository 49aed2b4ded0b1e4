#include "whisper/pool.hpp"

#include <algorithm>
#include <chrono>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace whisper {

namespace {

// How long a waiting thread spins before it sleeps: long enough to cover the gap between the
// passes of one decoder step, short enough to give the processor back to other work soon.
constexpr auto kSpin = std::chrono::microseconds(50);
constexpr int kChunksPerThread = 8;

void relax() {
#if defined(__x86_64__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Spins until done() holds or the spin time is over; true if done() held.
template <class Done>
bool spin_until(Done done) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (int i = 0;; ++i) {
    if (done()) return true;
    if (i >= 63 && std::chrono::steady_clock::now() >= until) return false;
    // Past the first few rounds, give the processor to whatever else is ready (one of our own
    // threads the system put aside, holding a chunk, perhaps); on an idle machine this returns
    // at once.
    if (i >= 64)
      std::this_thread::yield();
    else
      relax();
  }
}

uint32_t unclaimed(uint64_t ticket) { return uint32_t(ticket); }

}  // namespace

Pool::Pool(int n_threads) {
  for (int i = 1; i < std::max(1, n_threads); ++i) workers_.emplace_back([this] { work(); });
}

Pool::~Pool() {
  stop_ = true;
  wake_.fetch_add(1);
  wake_.notify_all();
  for (auto& t : workers_) t.join();
}

bool Pool::claim_one() {
  uint64_t t = ticket_.load();
  while (unclaimed(t) != 0) {
    if (!ticket_.compare_exchange_weak(t, t - 1)) continue;
    // Claimed: the pass cannot end before this chunk is done, so its description holds.
    const int chunks = job_chunks_;
    const int c = chunks - int(unclaimed(t));
    const int64_t n = job_n_;
    (*job_)(n * c / chunks, n * (c + 1) / chunks);
    if (finished_.fetch_add(1) + 1 == chunks && caller_waiting_.load()) finished_.notify_one();
    return true;
  }
  return false;
}

void Pool::run(int64_t n, int64_t grain, const std::function<void(int64_t, int64_t)>& fn) {
  if (n <= 0) return;
  const int chunks = int(std::min<int64_t>(n / std::max<int64_t>(1, grain), int64_t(kChunksPerThread) * size()));
  if (size() == 1 || chunks < 2) {
    fn(0, n);
    return;
  }
  job_ = &fn;
  job_n_ = n;
  job_chunks_ = chunks;
  finished_ = 0;
  ticket_.store(uint64_t(++job_serial_) << 32 | uint32_t(chunks));
  wake_.fetch_add(1);
  if (sleepers_.load() > 0) wake_.notify_all();

  while (claim_one()) {
  }
  if (spin_until([&] { return finished_.load() == chunks; })) return;
  caller_waiting_ = true;
  for (int f = finished_.load(); f != chunks; f = finished_.load()) finished_.wait(f);
  caller_waiting_ = false;
}

void Pool::work() {
  for (;;) {
    while (claim_one()) {
    }
    const uint32_t seen = wake_.load();
    if (stop_.load()) return;
    auto ready = [&] { return unclaimed(ticket_.load()) != 0 || stop_.load(); };
    if (spin_until(ready)) continue;
    ++sleepers_;
    if (!ready()) wake_.wait(seen);
    --sleepers_;
  }
}

}  // namespace whisper
