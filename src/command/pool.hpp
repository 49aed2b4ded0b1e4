#pragma once
// A thread pool that grows on demand up to a cap: a task never waits behind a long one while
// the cap allows another thread. A thread that stays idle for the idle limit ends, so a burst
// of calls does not leave its threads behind. Every thread is joined: one that ended idle by
// the next one that does, the rest (and the last idle one) by shutdown or the destructor.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace cmd {

class Pool {
 public:
  Pool(std::string name, std::size_t max_threads, std::chrono::milliseconds idle_limit = std::chrono::seconds(10));
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Queues a task; false once the pool is shutting down.
  bool submit(std::function<void()> task);

  // Stops taking tasks, lets queued and running ones finish, and joins the threads. Returns
  // false when they did not all finish within `limit` (those threads are then left to the
  // process's exit).
  bool shutdown(std::chrono::milliseconds limit);

  // Threads that have not ended.
  std::size_t thread_count() const;

 private:
  void worker(std::uint64_t id);

  std::string name_;
  std::size_t max_;
  std::chrono::milliseconds idle_limit_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  std::deque<std::function<void()>> queue_;
  std::unordered_map<std::uint64_t, std::thread> threads_;
  std::thread retired_;  // the last thread that ended idle, not yet joined
  std::uint64_t next_id_ = 0;
  std::size_t idle_ = 0;
  std::size_t alive_ = 0;
  bool stopping_ = false;
};

}  // namespace cmd
