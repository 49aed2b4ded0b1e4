#include "whisper/pool.hpp"

#include <algorithm>
#include <chrono>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace whisper {

namespace {

constexpr auto kSpin = std::chrono::microseconds(300);

void relax() {
#if defined(__x86_64__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

void part(int64_t n, int parts, int index, int64_t& begin, int64_t& end) {
  begin = n * index / parts;
  end = n * (index + 1) / parts;
}

}  // namespace

Pool::Pool(int n_threads) {
  for (int i = 1; i < std::max(1, n_threads); ++i) workers_.emplace_back([this, i] { work(i); });
}

Pool::~Pool() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  for (auto& t : workers_) t.join();
}

void Pool::run(int64_t n, int64_t grain, const std::function<void(int64_t, int64_t)>& fn) {
  if (n <= 0) return;
  const int parts = size();
  if (parts == 1 || n < std::max<int64_t>(2, grain)) {
    fn(0, n);
    return;
  }
  job_ = &fn;
  job_n_ = n;
  pending_ = parts - 1;
  generation_.fetch_add(1);
  if (sleeping_.load() > 0) {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  }
  int64_t b, e;
  part(n, parts, 0, b, e);
  if (b < e) fn(b, e);
  for (int i = 0; pending_.load() != 0; ++i) {
    if (i < 4096)
      relax();
    else
      std::this_thread::yield();
  }
}

void Pool::work(int index) {
  uint64_t seen = 0;
  for (;;) {
    const auto spin_until = std::chrono::steady_clock::now() + kSpin;
    for (int i = 0; generation_.load() == seen && !stop_.load(); ++i) {
      if ((i & 255) != 255 || std::chrono::steady_clock::now() < spin_until) {
        relax();
        continue;
      }
      std::unique_lock lock(mu_);
      ++sleeping_;
      cv_.wait(lock, [&] { return generation_.load() != seen || stop_.load(); });
      --sleeping_;
    }
    if (stop_.load()) return;
    seen = generation_.load();
    int64_t b, e;
    part(job_n_, size(), index, b, e);
    if (b < e) (*job_)(b, e);
    pending_.fetch_sub(1);
  }
}

}  // namespace whisper
