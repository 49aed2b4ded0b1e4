#pragma once
// Unbounded first-in-first-out channels between the threads of a capture: any number of
// sending ends (copy one to clone it), one receiving end. A receive blocks until an item
// arrives and reports "closed" once every sending end is gone and the queue is empty; a send
// never blocks and fails only when the receiving end is gone.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace audio {

namespace detail {
template <class T>
struct ChannelState {
  std::mutex m;
  std::condition_variable cv;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver = true;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {
    if (s_) {
      std::lock_guard<std::mutex> lock(s_->m);
      ++s_->senders;
    }
  }
  Sender(const Sender& o) : Sender(o.s_) {}
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(const Sender& o) {
    if (this != &o) {
      Sender copy(o);
      *this = std::move(copy);
    }
    return *this;
  }
  Sender& operator=(Sender&& o) noexcept {
    if (this != &o) {
      reset();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~Sender() { reset(); }

  // Queues the item; false when the receiving end is gone (or this end was dropped).
  bool send(T item) const {
    if (!s_) return false;
    {
      std::lock_guard<std::mutex> lock(s_->m);
      if (!s_->receiver) return false;
      s_->queue.push_back(std::move(item));
    }
    s_->cv.notify_one();
    return true;
  }

  // Drops this sending end now; the channel closes when it was the last one.
  void reset() {
    if (!s_) return;
    bool last;
    {
      std::lock_guard<std::mutex> lock(s_->m);
      last = --s_->senders == 0;
    }
    if (last) s_->cv.notify_all();
    s_.reset();
  }

  explicit operator bool() const { return static_cast<bool>(s_); }

 private:
  std::shared_ptr<detail::ChannelState<T>> s_;
};

enum class RecvStatus { item, closed, timeout };

template <class T>
struct Received {
  RecvStatus status;
  std::optional<T> value;  // set when status is `item`
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& o) noexcept : s_(std::move(o.s_)) {}
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      reset();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~Receiver() { reset(); }

  // Blocks until an item arrives; nothing once the channel is closed and empty.
  std::optional<T> recv() {
    if (!s_) return std::nullopt;
    std::unique_lock<std::mutex> lock(s_->m);
    s_->cv.wait(lock, [&] { return !s_->queue.empty() || s_->senders == 0; });
    return take(lock);
  }

  // As recv, waiting at most `limit`.
  template <class Rep, class Period>
  Received<T> recv_for(std::chrono::duration<Rep, Period> limit) {
    if (!s_) return {RecvStatus::closed, std::nullopt};
    std::unique_lock<std::mutex> lock(s_->m);
    if (!s_->cv.wait_for(lock, limit, [&] { return !s_->queue.empty() || s_->senders == 0; }))
      return {RecvStatus::timeout, std::nullopt};
    auto v = take(lock);
    return {v ? RecvStatus::item : RecvStatus::closed, std::move(v)};
  }

  // Drops the receiving end: queued items are discarded and later sends fail.
  void reset() {
    if (!s_) return;
    std::deque<T> dropped;
    {
      std::lock_guard<std::mutex> lock(s_->m);
      s_->receiver = false;
      dropped.swap(s_->queue);
    }
    s_.reset();
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (s_->queue.empty()) return std::nullopt;
    std::optional<T> v(std::move(s_->queue.front()));
    s_->queue.pop_front();
    return v;
  }

  std::shared_ptr<detail::ChannelState<T>> s_;
};

// A new channel: its first sending end and its receiving end.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto s = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace audio
