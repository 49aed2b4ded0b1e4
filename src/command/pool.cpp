/*
 * Runs queued functions on threads that share one mutex, which guards the queue, the thread table
 * and the counters. submit queues a task and may start a thread; workers take tasks under the lock
 * and run them without it. shutdown wakes the waiting workers and watches alive_ fall to zero
 * before it joins.
 */
#include "command/pool.hpp"

#include <utility>
#include <vector>

#include "diag/diag.hpp"

namespace cmd {

Pool::Pool(std::string name, std::size_t max_threads, std::chrono::milliseconds idle_limit)
    : name_(std::move(name)), max_(max_threads), idle_limit_(idle_limit) {}

Pool::~Pool() { shutdown(std::chrono::seconds(5)); }

bool Pool::submit(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(m_);
  if (stopping_) return false;
  queue_.push_back(std::move(task));
  cv_.notify_one();
  // A notified worker counts as idle until it retakes the lock, so idle_ is compared with the
  // whole queue. With one idle thread and one task still untaken, this push makes two: 1 >= 2
  // fails and a thread starts.
  if (idle_ >= queue_.size() || threads_.size() >= max_) return true;
  const std::uint64_t id = next_id_++;
  threads_.emplace(id, std::thread([this, id] { worker(id); }));
  ++alive_;
  return true;
}

void Pool::worker(std::uint64_t id) {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    ++idle_;
    // False means the limit passed with an empty queue and no stop. The lock is held from that
    // check until the thread leaves the table, so no submit can count on it meanwhile.
    const bool woken = cv_.wait_for(lock, idle_limit_, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (!woken) {
      // Idle for the whole limit: this thread ends. It takes the place of the one that ended
      // before it, which it joins once the lock is released.
      std::thread previous = std::exchange(retired_, std::move(threads_.at(id)));
      threads_.erase(id);
      --alive_;
      done_cv_.notify_all();
      lock.unlock();
      if (previous.joinable()) previous.join();
      return;
    }
    if (queue_.empty()) break;  // stopping and nothing left
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      diag::log(name_ + " task failed: " + e.what());
    } catch (...) {
      diag::log(name_ + " task failed");
    }
    lock.lock();
  }
  --alive_;
  done_cv_.notify_all();
}

bool Pool::shutdown(std::chrono::milliseconds limit) {
  std::vector<std::thread> threads;
  {
    std::unique_lock<std::mutex> lock(m_);
    stopping_ = true;
    cv_.notify_all();
    const bool ended = done_cv_.wait_for(lock, limit, [&] { return alive_ == 0; });
    for (auto& [id, t] : threads_) threads.push_back(std::move(t));
    threads_.clear();
    if (retired_.joinable()) threads.push_back(std::move(retired_));
    if (!ended) {
      for (auto& t : threads) t.detach();
      return false;
    }
  }
  for (auto& t : threads) t.join();
  return true;
}

std::size_t Pool::thread_count() const {
  std::lock_guard<std::mutex> lock(m_);
  return threads_.size();
}

}  // namespace cmd
