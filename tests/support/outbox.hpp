#pragma once
// A page outbox for tests: collects every message per window and lets a test wait for them.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command/command.hpp"

namespace testsupport {

class CollectingOutbox : public cmd::Outbox {
 public:
  void post(const std::string& window, std::string message) override {
    std::lock_guard<std::mutex> lock(m_);
    messages_[window].push_back(util::json::parse(message));
    cv_.notify_all();
  }
  std::vector<std::string> windows() const override { return {"main", "assistant"}; }

  std::vector<util::json> of(const std::string& window) const {
    std::lock_guard<std::mutex> lock(m_);
    auto it = messages_.find(window);
    return it == messages_.end() ? std::vector<util::json>{} : it->second;
  }
  // Waits until `pred` holds for the window's messages (or the time runs out).
  bool wait_for(const std::string& window, std::function<bool(const std::vector<util::json>&)> pred,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, limit, [&] { return pred(messages_[window]); });
  }
  // The reply with this id to `window`, waiting for it.
  util::json reply(const std::string& window, std::int64_t id,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    util::json found;
    wait_for(window, [&](const std::vector<util::json>& ms) {
      for (const auto& m : ms)
        if (m.value("t", "") == "reply" && m.value("id", -1) == id) {
          found = m;
          return true;
        }
      return false;
    }, limit);
    return found;
  }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::map<std::string, std::vector<util::json>> messages_;
};

// A main thread for tests: posted work runs when the test calls drain().
class ManualMainThread : public cmd::MainThread {
 public:
  void post(std::function<void()> fn) override {
    std::lock_guard<std::mutex> lock(m_);
    queue_.push_back(std::move(fn));
  }
  bool is_current() const override { return std::this_thread::get_id() == owner_; }
  void drain() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard<std::mutex> lock(m_);
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }

 private:
  std::mutex m_;
  std::deque<std::function<void()>> queue_;
  std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace testsupport
