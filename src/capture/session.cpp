/*
 * Starts, stops and reports the one capture an AppState can hold. A start loads the model, then
 * gives each chosen source a recording thread and a processing thread joined by a chunk channel;
 * the processing threads share one utterance channel that feeds a single transcriber thread. The
 * runtime enters the slot only when all of this has succeeded, and a failed start joins what it
 * had launched. State changes are announced after the capture lock has been released.
 */
#include "capture/session.hpp"

#include <fmt/format.h>

#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "audio/mic_source.hpp"
#include "audio/system_source.hpp"
#include "capture/recogniser.hpp"
#include "capture/runtime.hpp"
#include "capture/transcribe_loop.hpp"
#include "diag/diag.hpp"
#include "lib/app_state.hpp"
#include "lib/desktop_ops.hpp"
#include "transcribe/models.hpp"
#include "util/time.hpp"

namespace capture {

namespace {

constexpr const char* no_consent = "Capture needs your confirmation that recording and transcription are permitted.";
constexpr const char* no_source = "Choose at least one audio source.";
constexpr const char* already_running = "Audio capture is already running. Stop it first.";

// One possible source: the speaker label goes to its utterances, the key into messages and to
// process_source.
struct Row {
  const char* speaker;
  const char* key;
  bool enabled;
  const SourceBody* source;
};

// Runs a thread body; an exception ends the thread quietly, as a panicked thread is ignored
// by the joins.
template <class F>
std::thread spawn(F&& body) {
  // An exception leaving a std::thread body would call std::terminate and end the whole program.
  // The lambda is mutable so that the body can move its captured channel ends out.
  return std::thread([body = std::forward<F>(body)]() mutable {
    try {
      body();
    } catch (...) {
    }
  });
}

// Steps 5 to 13 of a start, under the capture lock.
util::Result<CaptureStatus> start_locked(AppState& app, std::optional<CaptureRuntime>& slot, const EmitFn& emit,
                                         const CaptureOptions& o, const Setup& setup) {
  if (slot) return util::fail(already_running);

  // A single copy of the settings, so the model and the language belong together even if the
  // settings change meanwhile.
  const Settings settings = app.settings.get();
  const Engine& engine = app.services.recognition;
  if (!engine.make) return util::fail(no_engine_text);
  auto file = transcribe::model_path(app.data_dir, settings.whisper_model);
  if (!file) return util::fail(file.error());
  std::unique_ptr<Recogniser> model = engine.make();
  if (!model) return util::fail(no_engine_text);
  // Loaded before any thread exists, so a failure up to here can simply return.
  if (auto loaded = model->load(*file, settings.language); !loaded) return util::fail(loaded.error());

  auto [utter_tx, utter_rx] = audio::channel<audio::LabelledUtterance>();
  CaptureRuntime rt;
  std::optional<std::string> failure;
  const Row rows[] = {{"You", "mic", o.mic, &setup.mic}, {"Others", "system", o.system, &setup.system}};
  for (const Row& row : rows) {
    // The first failure keeps later sources from starting: if the microphone fails, system audio
    // is not tried.
    if (!row.enabled || failure) continue;
    auto [chunk_tx, chunk_rx] = audio::channel<audio::AudioChunk>();
    auto [stop_tx, stop_rx] = audio::channel<audio::Stop>();
    auto [ready_tx, ready_rx] = audio::channel<util::Status>();
    // Kept in the runtime at once; left in this scope, the sending end would be dropped after this
    // pass and the source told to stop.
    rt.stops.push_back(std::move(stop_tx));
    try {
      // The source is copied into the thread, because setup may be a temporary, as default_setup()
      // is, and the thread outlives it.
      rt.threads.push_back(spawn([source = *row.source, chunks = std::move(chunk_tx), stop = std::move(stop_rx),
                                  ready = std::move(ready_tx)]() mutable {
        source(std::move(chunks), std::move(stop), std::move(ready));
      }));
      // Running before the wait below, so chunks have a reader while the source is still
      // reporting. Its copy of utter_tx keeps the utterance channel open.
      rt.threads.push_back(spawn([emit, chunks = std::move(chunk_rx), out = utter_tx, speaker = std::string(row.speaker),
                                  key = std::string(row.key)]() mutable {
        process_source(emit, std::move(chunks), std::move(out), speaker, key);
      }));
    } catch (const std::system_error& e) {
      // If the second spawn failed, the source thread is already in rt.threads and is joined by
      // the shut-down below.
      failure = fmt::format("Could not start {} capture: {}", row.key, e.what());
      break;
    }
    // The wait applies to each source in turn, so two sources can take twice ready_wait. A source
    // that ends without answering gets the time-out text as well.
    auto answer = ready_rx.recv_for(setup.ready_wait);
    if (answer.status == audio::RecvStatus::item) {
      if (!*answer.value) failure = answer.value->error();
    } else {
      failure = fmt::format("Timed out starting {} capture.", row.key);
    }
  }
  // Now the processing threads alone hold sending ends, so the channel closes when the last of
  // them ends, and the transcriber can finish.
  utter_tx.reset();

  if (!failure) {
    try {
      rt.threads.push_back(spawn([emit, storage = app.storage.get(), model = std::move(model), rx = std::move(utter_rx),
                                  id = o.session_id, persist = o.persist]() mutable {
        transcribe_loop(emit, storage, std::move(model), std::move(rx), std::move(id), persist);
      }));
    } catch (const std::system_error& e) {
      failure = fmt::format("Could not start the transcriber: {}", e.what());
    }
  }
  if (failure) {
    // No transcriber runs on this path, so the receiving end is dropped before the joins. The
    // start returns its error once the launched threads have ended.
    utter_rx.reset();
    rt.shut_down();
    return util::fail(*failure);
  }

  rt.status = CaptureStatus{true, o.session_id, o.mic, o.system, util::now_ms()};
  // Copied before the move below takes the strings and threads out of rt, whose destructor then
  // finds nothing to join.
  CaptureStatus s = rt.status;
  slot.emplace(std::move(rt));
  return s;
}

}  // namespace

// The 15 s exceed the 8 s of source_setup_limit, so a slow set-up that still succeeds is heard.
Setup default_setup() { return Setup{audio::mic_source, audio::system::system_source, std::chrono::seconds(15)}; }

util::Result<CaptureStatus> start(AppState& app, const EmitFn& emit, const CaptureOptions& options) {
  return start(app, emit, options, default_setup());
}

util::Result<CaptureStatus> start(AppState& app, const EmitFn& emit, const CaptureOptions& o, const Setup& setup) {
  if (!o.consent) return util::fail(no_consent);
  if (!o.mic && !o.system) return util::fail(no_source);
  auto started = app.capture.with(
      [&](std::optional<CaptureRuntime>& slot) { return start_locked(app, slot, emit, o, setup); });
  if (started) emit_state(app, emit, *started);
  return started;
}

// Exchanging the slot for nullopt, rather than moving from it, leaves it empty, so a later start
// is not refused. With no capture running, the inactive state is still announced.
CaptureStatus stop(AppState& app, const EmitFn& emit) {
  // Taken out under the lock, shut down (its threads joined) outside it.
  std::optional<CaptureRuntime> taken =
      app.capture.with([](std::optional<CaptureRuntime>& slot) { return std::exchange(slot, std::nullopt); });
  // Destroying the runtime joins its threads, so the inactive state goes out after the last
  // segment was reported.
  taken.reset();
  const CaptureStatus inactive{};
  emit_state(app, emit, inactive);
  return inactive;
}

CaptureStatus status(AppState& app) {
  // A start holds the same lock while it loads the model and waits for its sources, so this call
  // can block until that start is over.
  return app.capture.with(
      [](std::optional<CaptureRuntime>& slot) { return slot ? slot->status : CaptureStatus{}; });
}

void emit_state(AppState& app, const EmitFn& emit, const CaptureStatus& s) {
  emit_quietly(emit, "capture:state", to_json(s));
  try {
    // Failures here are swallowed, so a problem with the settings or the icon does not keep the
    // log entry and the recording mark from following.
    const bool wanted = app.settings.get().show_menu_bar_icon;
    if (app.services.desktop) app.services.desktop->apply_menu_bar_icon(wanted);
  } catch (...) {
  }
  diag::log(s.active ? "audio capture started" : "audio capture stopped");
  if (app.services.desktop) app.services.desktop->set_recording(s.active);
}

}  // namespace capture
