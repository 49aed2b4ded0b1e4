#pragma once
// The recogniser's worker threads. Every parallel pass runs here, matrix products included
// (OpenBLAS itself is kept to one thread, so no second set of threads competes with these).
// The caller's thread takes part, so a pool of n runs n - 1 workers, joined on destruction.
// A pass is cut into more chunks than there are threads and each thread claims the next chunk
// when it is done with one, so a thread the system has stalled holds up one chunk, not a fixed
// share. Waiting threads spin briefly (decoder steps issue many small passes), then sleep.
// Every thread that runs passes, the caller's from its first pass on, asks the system for short
// time slices: on a busy machine a pass waits for the thread that holds its last chunk, and that
// thread then gets a processor back sooner (its share of the processors is unchanged).
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace whisper {

class Pool {
 public:
  explicit Pool(int n_threads);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  int size() const { return int(workers_.size()) + 1; }
  // Calls fn(begin, end) over contiguous parts of [0, n), from any of the threads, each part
  // at least `grain` items (handing out and waiting for a part costs more than small work);
  // below two parts' worth the caller does it all.
  void run(int64_t n, int64_t grain, const std::function<void(int64_t, int64_t)>& fn);

 private:
  void work();
  void claim_all();  // runs chunks of the current pass until none is left unclaimed

  std::vector<std::thread> workers_;
  // The current pass; written by the caller only while no chunk of a pass is outstanding.
  const std::function<void(int64_t, int64_t)>* job_ = nullptr;
  int64_t job_n_ = 0;
  // High half: the pass's chunk count; low half: the next chunk to claim (claims past the
  // count find nothing).
  std::atomic<uint64_t> ticket_{0};
  std::atomic<int> finished_{0};          // chunks of the current pass done and counted
  std::atomic<bool> caller_waiting_{false};
  std::atomic<uint32_t> wake_{0};         // bumped for every pass, and to stop
  std::atomic<int> sleepers_{0};
  std::atomic<bool> stop_{false};
};

}  // namespace whisper
