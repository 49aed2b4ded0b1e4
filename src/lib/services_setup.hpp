#pragma once
// The background services of the desktop started by the set-up step: call detection.
#include <chrono>
#include <memory>

#include "command/command.hpp"
#include "detection/detect.hpp"
#include "lib/app_state.hpp"

namespace lib {

// Starts the call-detection thread over the live settings and the capture hook of `app`. On a
// detected call it emits "meeting:detected" to every window and shows the assistant through
// app.services.desktop. The returned detector owns the thread: stop() (or destroying it) ends
// any wait at once and joins it. `second` is the length of one interval second (tests only).
std::unique_ptr<detect::Detector> start_services(AppState& app, const cmd::Events& events,
                                                 std::chrono::milliseconds second = std::chrono::seconds(1));

}  // namespace lib
