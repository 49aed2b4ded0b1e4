#include "command/pool.hpp"

#include "diag/diag.hpp"

namespace cmd {

Pool::Pool(std::string name, std::size_t max_threads) : name_(std::move(name)), max_(max_threads) {}

Pool::~Pool() { shutdown(std::chrono::seconds(5)); }

bool Pool::submit(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(m_);
  if (stopping_) return false;
  queue_.push_back(std::move(task));
  cv_.notify_one();
  if (idle_ >= queue_.size() || threads_.size() >= max_) return true;
  ++alive_;
  threads_.emplace_back([this] { worker(); });
  return true;
}

void Pool::worker() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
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
    if (!done_cv_.wait_for(lock, limit, [&] { return alive_ == 0; })) {
      for (auto& t : threads_) t.detach();
      threads_.clear();
      return false;
    }
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
  return true;
}

std::size_t Pool::thread_count() const {
  std::lock_guard<std::mutex> lock(m_);
  return threads_.size();
}

}  // namespace cmd
