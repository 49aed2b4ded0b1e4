#pragma once
// A thread pool that grows on demand up to a cap: a task never waits behind a long one while
// the cap allows another thread. The owner joins every thread (shutdown or destructor).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cmd {

class Pool {
 public:
  Pool(std::string name, std::size_t max_threads);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Queues a task; false once the pool is shutting down.
  bool submit(std::function<void()> task);

  // Stops taking tasks, lets queued and running ones finish, and joins the threads. Returns
  // false when they did not all finish within `limit` (those threads are then left to the
  // process's exit).
  bool shutdown(std::chrono::milliseconds limit);

  std::size_t thread_count() const;

 private:
  void worker();

  std::string name_;
  std::size_t max_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t alive_ = 0;
  bool stopping_ = false;
};

}  // namespace cmd
