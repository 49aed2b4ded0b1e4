// The detection loop: one pass per interval; an announcement only on the pass that sees the
// microphone come into use, and never for the app's own capture.
#include <algorithm>

#include "detection/detect.hpp"

namespace detect {

std::uint64_t held_interval(std::uint64_t secs) { return std::clamp<std::uint64_t>(secs, 2, 60); }

void Detector::start() {
  std::lock_guard<std::mutex> lock(m_);
  if (thread_.joinable() || stopping_) return;
  thread_ = std::thread([this] { run(); });
}

void Detector::stop() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool Detector::sleep(std::uint64_t secs) {
  std::unique_lock<std::mutex> lock(m_);
  return !cv_.wait_for(lock, hooks_.second * static_cast<long>(secs), [&] { return stopping_; });
}

void Detector::run() {
  auto capturing = [&] { return hooks_.capture_running && hooks_.capture_running(); };
  bool previous = hooks_.mic_in_use();
  for (;;) {
    Watch w = hooks_.settings();
    if (!sleep(held_interval(w.interval_secs))) return;
    if (!w.on) {
      // Off: keep looking at the settings until detection is on again, then take a fresh
      // baseline, so a microphone that was already busy is not announced.
      for (;;) {
        w = hooks_.settings();
        if (w.on) break;
        if (!sleep(held_interval(w.interval_secs))) return;
      }
      previous = hooks_.mic_in_use();
      continue;
    }
    bool capture = capturing();
    bool current = hooks_.mic_in_use();
    if (capture) {
      previous = true;
      continue;
    }
    if (current && !previous) {
      if (auto app = call_app_name(hooks_.process_names()); app && hooks_.announce) hooks_.announce(*app);
      previous = true;
      continue;
    }
    previous = current;
  }
}

}  // namespace detect
