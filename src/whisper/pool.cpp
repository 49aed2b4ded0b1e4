#include "whisper/pool.hpp"

#include <algorithm>
#include <chrono>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace whisper {

namespace {

// How long a waiting thread spins before it sleeps: long enough to cover the gaps between the
// passes of one decoder step and the sampling between steps, short enough to give the
// processor back soon when recognition pauses. The spin only pauses the core: yielding to the
// system makes it run another program for a whole time slice, which holds up the next pass.
constexpr auto kSpin = std::chrono::microseconds(200);
// 64 rounds of the spin take a few microseconds; a gap ten times as long means the thread was
// put aside.
constexpr auto kPutAside = std::chrono::microseconds(20);
constexpr int kChunksPerThread = 8;
// The time slice asked for (the least the scheduler grants).
constexpr uint64_t kSliceNs = 100'000;

void relax() {
#if defined(__x86_64__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Spins until done() holds or the spin time is over; true if done() held. Also false at once
// when the spin finds itself put aside (the clock jumped between two looks): the processors are
// all taken, and a thread that spins on then uses up its share of them, so that it is put aside
// again, perhaps holding a chunk, when there is work; asleep it keeps its share for the work.
template <class Done>
bool spin_until(Done done) {
  auto last = std::chrono::steady_clock::now();
  const auto until = last + kSpin;
  for (int i = 1;; ++i) {
    if (done()) return true;
    if (i % 64 == 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= until || now - last > kPutAside) return false;
      last = now;
    }
    relax();
  }
}

// The kernel's sched_attr (no C library wrapper on every system we build on).
struct SchedAttr {
  uint32_t size;
  uint32_t policy;
  uint64_t flags;
  int32_t nice;
  uint32_t priority;
  uint64_t runtime, deadline, period;
  uint32_t util_min, util_max;
};

// Asks for short time slices for the calling thread. Its share of the processors stays what it
// was; what changes is that when it wakes for a pass, or was put aside holding a chunk, it gets
// a processor back within about a slice of its own instead of waiting out another program's
// longer one. Kernels that do not take a slice for normal threads ignore it; errors too.
void ask_short_slices() {
#if defined(SYS_sched_getattr) && defined(SYS_sched_setattr)
  SchedAttr a{};
  if (syscall(SYS_sched_getattr, 0, &a, sizeof a, 0) != 0) return;
  if (a.policy != SCHED_OTHER && a.policy != SCHED_BATCH) return;
  a.size = sizeof a;
  a.runtime = kSliceNs;
  (void)syscall(SYS_sched_setattr, 0, &a, 0);
#endif
}

// The ticket: the pass's chunk count in the high half, the next chunk to claim in the low.
uint32_t chunks_of(uint64_t t) { return uint32_t(t >> 32); }
uint32_t next_of(uint64_t t) { return uint32_t(t); }
bool open(uint64_t t) { return next_of(t) < chunks_of(t); }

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

void Pool::claim_all() {
  int done = 0, chunks = 0;
  for (;;) {
    // A claim past the count finds nothing; the count is only replaced once every chunk of the
    // pass is done, which needs this thread's count below.
    const uint64_t t = ticket_.fetch_add(1);
    if (!open(t)) break;
    chunks = int(chunks_of(t));
    const int c = int(next_of(t));
    const int64_t n = job_n_;
    (*job_)(n * c / chunks, n * (c + 1) / chunks);
    ++done;
  }
  if (done > 0 && finished_.fetch_add(done) + done == chunks && caller_waiting_.load()) finished_.notify_one();
}

void Pool::run(int64_t n, int64_t grain, const std::function<void(int64_t, int64_t)>& fn) {
  if (n <= 0) return;
  const int chunks = int(std::min<int64_t>(n / std::max<int64_t>(1, grain), int64_t(kChunksPerThread) * size()));
  if (size() == 1 || chunks < 2) {
    fn(0, n);
    return;
  }
  static thread_local const bool caller_sliced = (ask_short_slices(), true);
  (void)caller_sliced;
  job_ = &fn;
  job_n_ = n;
  finished_.store(0);
  ticket_.store(uint64_t(uint32_t(chunks)) << 32);
  wake_.fetch_add(1);
  if (sleepers_.load() > 0) wake_.notify_all();

  claim_all();
  if (spin_until([&] { return finished_.load() == chunks; })) return;
  caller_waiting_ = true;
  for (int f = finished_.load(); f != chunks; f = finished_.load()) finished_.wait(f);
  caller_waiting_ = false;
}

void Pool::work() {
  ask_short_slices();
  for (;;) {
    claim_all();
    const uint32_t seen = wake_.load();
    if (stop_.load()) return;
    auto ready = [&] { return open(ticket_.load()) || stop_.load(); };
    if (spin_until(ready)) continue;
    ++sleepers_;
    if (!ready()) wake_.wait(seen);
    --sleepers_;
  }
}

}  // namespace whisper
