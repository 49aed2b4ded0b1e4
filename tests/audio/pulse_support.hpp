#pragma once
// Helpers for tests against the test environment's sound server: pactl and paplay as child
// processes, a source run on its own thread as a capture runs it, and speech fixtures.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/chunk.hpp"
#include "audio/convert.hpp"
#include "audio/process_source.hpp"
#include "audio/resampler.hpp"
#include "audio/segmenter.hpp"
#include "support/sound.hpp"
#include "util/child.hpp"

namespace audiotest {

inline const char* goforward = "/usr/share/pocketsphinx/test/data/goforward.raw";  // 16 kHz s16 mono

using testsupport::pactl;
using testsupport::tool;

inline std::string default_source() { return pactl({"get-default-source"}); }

// A module loaded for one test and unloaded after it, with the default source put back.
class ScopedModule {
 public:
  explicit ScopedModule(std::vector<std::string> args) : saved_default_(default_source()) {
    args.insert(args.begin(), "load-module");
    index_ = pactl(args);
  }
  ~ScopedModule() {
    pactl({"set-default-source", saved_default_});
    if (!index_.empty()) pactl({"unload-module", index_});
  }
  bool loaded() const { return !index_.empty() && index_.find_first_not_of("0123456789") == std::string::npos; }

 private:
  std::string saved_default_;
  std::string index_;
};

// Plays a file into a sink and waits until it has been played.
inline int play(const std::vector<std::string>& args) {
  std::vector<std::string> argv{tool("paplay")};
  argv.insert(argv.end(), args.begin(), args.end());
  auto c = util::spawn(argv);
  if (!c) return -1;
  return util::wait(*c);
}

// 16-bit mono samples of a file: raw, or the data of a plain PCM WAV file.
inline std::vector<float> read_s16(const std::string& path, bool wav) {
  std::ifstream f(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::size_t at = 0;
  if (wav) {
    at = bytes.find("data");
    if (at == std::string::npos) return {};
    at += 8;
  }
  return audio::convert_samples(audio::SampleType::i16, bytes.data() + at, bytes.size() - at);
}

// What the chain makes of a recording heard after `lead_ms` of silence and followed by 2 s of it.
inline std::vector<audio::Utterance> predict(const std::vector<float>& samples, std::uint32_t rate,
                                             std::uint64_t lead_ms) {
  audio::Resampler r(rate);
  auto in = r.process(samples);
  std::vector<float> all(lead_ms * 16, 0.0f);
  all.insert(all.end(), in.begin(), in.end());
  all.resize(all.size() + 32000, 0.0f);
  audio::Segmenter s;
  return s.push(all);
}

// One source run on its own thread, as a capture runs it: chunk, stop and ready channels.
struct SourceRun {
  audio::Receiver<audio::AudioChunk> chunks;
  audio::Sender<audio::Stop> stop;
  audio::Receiver<util::Status> ready;
  std::thread thread;

  explicit SourceRun(audio::SourceFn fn) {
    auto [chunk_tx, chunk_rx] = audio::channel<audio::AudioChunk>();
    auto [stop_tx, stop_rx] = audio::channel<audio::Stop>();
    auto [ready_tx, ready_rx] = audio::channel<util::Status>();
    chunks = std::move(chunk_rx);
    stop = std::move(stop_tx);
    ready = std::move(ready_rx);
    thread = std::thread(fn, std::move(chunk_tx), std::move(stop_rx), std::move(ready_tx));
  }
  ~SourceRun() { finish(); }

  // The source's one answer: success, a message, or "no answer" after 15 s.
  util::Status answer() {
    auto r = ready.recv_for(std::chrono::seconds(15));
    if (r.status != audio::RecvStatus::item) return util::fail("no answer");
    return *r.value;
  }

  // Tells the source to stop and waits for its thread; the time that took.
  std::chrono::milliseconds finish() {
    const auto t0 = std::chrono::steady_clock::now();
    stop.reset();
    if (thread.joinable()) thread.join();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  }
};

// A processing thread over a source's chunks, recording every level and utterance.
struct Processing {
  std::mutex m;
  std::vector<util::ordered_json> levels;
  capture::EmitFn emit;
  audio::Receiver<audio::LabelledUtterance> utterances;
  std::thread thread;

  Processing(audio::Receiver<audio::AudioChunk> chunks, const std::string& speaker, const std::string& key) {
    emit = [this](const std::string&, const util::ordered_json& payload) {
      std::lock_guard<std::mutex> lock(m);
      levels.push_back(payload);
    };
    auto [tx, rx] = audio::channel<audio::LabelledUtterance>();
    utterances = std::move(rx);
    thread = std::thread(capture::process_source, std::cref(emit), std::move(chunks), std::move(tx), speaker, key);
  }
  ~Processing() {
    if (thread.joinable()) thread.join();
  }
  // After the source has stopped: waits for the thread and returns every utterance it sent.
  std::vector<audio::LabelledUtterance> drain() {
    thread.join();
    std::vector<audio::LabelledUtterance> out;
    while (auto u = utterances.recv()) out.push_back(std::move(*u));
    return out;
  }
};

}  // namespace audiotest
