#pragma once
// What the capture tests plug in: a recogniser that answers from a script, sources that answer
// as told, synthetic speech, and the core over a temporary data folder with its command table.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/recogniser.hpp"
#include "capture/session.hpp"
#include "diag/diag.hpp"
#include "lib/app_state.hpp"
#include "lib/core.hpp"
#include "support/core.hpp"
#include "support/outbox.hpp"
#include "support/scripted_recogniser.hpp"
#include "support/temp_dir.hpp"

namespace capturetest {

using namespace std::chrono_literals;

// The recogniser that answers from a script (tests/support).
using Script = testsupport::RecogniserScript;
using testsupport::ScriptedRecogniser;
using testsupport::scripted_engine;

// 16 kHz mono: `bursts` stretches of a loud tone of `tone_ms`, each followed by `gap_ms` of silence.
inline std::vector<float> speech_like(int bursts, int tone_ms = 500, int gap_ms = 1000) {
  std::vector<float> out;
  for (int b = 0; b < bursts; ++b) {
    for (int i = 0; i < tone_ms * 16; ++i) out.push_back(0.2f * static_cast<float>(std::sin(i * 0.07)));
    out.resize(out.size() + static_cast<std::size_t>(gap_ms) * 16, 0.0f);
  }
  return out;
}

// A source that answers `answer` after `delay`; after success it sends `samples` (16 kHz mono,
// in 20 ms chunks, all at once) and waits for the stop. `ran` counts its starts.
struct FakeSource {
  std::shared_ptr<std::atomic<int>> ran = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);

  capture::SourceBody body(util::Status answer = {}, std::chrono::milliseconds delay = 0ms,
                           std::vector<float> samples = {}, bool answers = true) const {
    return [ran = ran, ended = ended, answer, delay, samples, answers](audio::Sender<audio::AudioChunk> chunks,
                                                                       audio::Receiver<audio::Stop> stop,
                                                                       audio::Sender<util::Status> ready) {
      ++*ran;
      std::this_thread::sleep_for(delay);
      if (!answers) {
        *ended = true;
        return;
      }
      ready.send(answer);
      if (answer) {
        for (std::size_t at = 0; at < samples.size(); at += 320) {
          const std::size_t n = std::min<std::size_t>(320, samples.size() - at);
          chunks.send({std::vector<float>(samples.begin() + static_cast<long>(at),
                                          samples.begin() + static_cast<long>(at + n)), 1, 16000});
        }
        stop.recv();
      }
      *ended = true;
    };
  }
};

// The core over a temporary data folder with the real command table and a scripted engine.
struct Core : testsupport::Core {
  std::shared_ptr<Script> script = std::make_shared<Script>();
  capture::EmitFn emit;

  Core() {
    state->services.recognition = scripted_engine(script);
    emit = [this](const std::string& e, const util::ordered_json& p) { d.events().emit(e, p); };
    state->services.emit = emit;
  }
  ~Core() override {
    capture::stop(*state, nullptr);
    shutdown();
  }
  // Event names in arrival order, of the given kinds.
  std::vector<std::string> sequence(const std::vector<std::string>& kinds) const {
    std::vector<std::string> found;
    for (const auto& m : out.of("main")) {
      if (m.value("t", "") != "event") continue;
      const std::string e = m.value("event", "");
      if (std::find(kinds.begin(), kinds.end(), e) != kinds.end()) found.push_back(e);
    }
    return found;
  }
  std::size_t thread_count() {
    return state->capture.with([](std::optional<capture::CaptureRuntime>& s) { return s ? s->threads.size() : 0u; });
  }
};

inline capture::CaptureOptions options(bool mic, bool system, bool persist = false, bool consent = true,
                                       std::string id = "s1") {
  return capture::CaptureOptions{std::move(id), mic, system, persist, consent};
}

inline util::json options_json(bool mic, bool system, bool persist = false, bool consent = true,
                               std::string id = "s1") {
  return {{"options", {{"session_id", id}, {"mic", mic}, {"system", system}, {"persist", persist}, {"consent", consent}}}};
}

}  // namespace capturetest
