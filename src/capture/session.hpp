#pragma once
// The life of a capture: start, stop, status and the broadcast of its state. At most one
// capture runs; it lives in AppState.capture.
#include <chrono>
#include <functional>
#include <string>

#include "audio/chunk.hpp"
#include "capture/types.hpp"

struct AppState;

namespace capture {

// A source function as the source table holds it (the two sources of audio/ by default).
using SourceBody =
    std::function<void(audio::Sender<audio::AudioChunk>, audio::Receiver<audio::Stop>, audio::Sender<util::Status>)>;

// What a start runs: the source of each row of the source table and how long it waits for
// each source to report ready.
struct Setup {
  SourceBody mic;     // speaker "You", source key "mic"
  SourceBody system;  // speaker "Others", source key "system"
  std::chrono::milliseconds ready_wait{15000};
};

// The microphone and system-audio sources, 15 s each to get ready.
Setup default_setup();

// Checks consent and sources, loads the speech model of the settings through the engine in
// AppState.services, starts the threads and waits for each source to report ready, holding the
// capture lock throughout. On success the state is emitted and returned; on failure nothing
// runs, nothing is emitted, and the user's text is returned.
util::Result<CaptureStatus> start(AppState& app, const EmitFn& emit, const CaptureOptions& options);
util::Result<CaptureStatus> start(AppState& app, const EmitFn& emit, const CaptureOptions& options, const Setup& setup);

// Stops the running capture (if any), waits until its last segment was reported, emits the
// inactive state and returns it.
CaptureStatus stop(AppState& app, const EmitFn& emit);

// The running capture's status, or the inactive one. Waits while a start holds the lock.
CaptureStatus status(AppState& app);

// Broadcasts a changed state: "capture:state", the tray icon, the log line. Never fails.
void emit_state(AppState& app, const EmitFn& emit, const CaptureStatus& s);

}  // namespace capture
