#pragma once
// The running capture, held in AppState.capture: its status, the sending ends of the sources'
// stop channels and every thread of the capture, in the order in which they were started.
#include <thread>
#include <vector>

#include "audio/chunk.hpp"
#include "capture/types.hpp"

namespace capture {

struct CaptureRuntime {
  CaptureStatus status;
  std::vector<audio::Sender<audio::Stop>> stops;  // one per started source, in source order
  std::vector<std::thread> threads;

  CaptureRuntime() = default;
  CaptureRuntime(CaptureRuntime&&) = default;
  CaptureRuntime& operator=(CaptureRuntime&&) = delete;
  CaptureRuntime(const CaptureRuntime&) = delete;
  CaptureRuntime& operator=(const CaptureRuntime&) = delete;
  ~CaptureRuntime() { shut_down(); }

  // Drops every stop channel's sending end in list order, then joins every thread in list
  // order. The sources stop, the pipeline drains, and the transcriber ends after the last
  // queued utterance; so this returns after the capture's last segment was reported.
  void shut_down() {
    for (auto& s : stops) s.reset();
    stops.clear();
    for (auto& t : threads)
      if (t.joinable()) t.join();
    threads.clear();
  }
};

}  // namespace capture
