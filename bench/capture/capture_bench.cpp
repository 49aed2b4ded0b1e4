// A long capture through the whole pipeline (source thread, processing, transcriber) with a
// synthetic source and a recogniser that answers at once: the speed of the path per utterance,
// and the memory it keeps as utterances go by (resident size sampled as they are recognised).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "capture/session.hpp"
#include "lib/app_state.hpp"

namespace {

long rss_bytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * ::sysconf(_SC_PAGESIZE);
}

// Counts recognitions and lets the source wait for them, so nothing piles up in the queues.
struct Pace {
  std::mutex m;
  std::condition_variable cv;
  long heard = 0;
  long rss_at_warm = 0, rss_at_end = 0;
  long warm = 0, total = 0;
};

class Instant : public capture::Recogniser {
 public:
  explicit Instant(Pace& p) : p_(p) {}
  util::Status load(const std::filesystem::path&, const std::string&) override { return {}; }
  util::Result<std::string> transcribe(const std::vector<float>&) override {
    std::lock_guard<std::mutex> lock(p_.m);
    ++p_.heard;
    if (p_.heard == p_.warm) p_.rss_at_warm = rss_bytes();
    if (p_.heard == p_.total) p_.rss_at_end = rss_bytes();
    p_.cv.notify_all();
    return "some words of text";
  }

 private:
  Pace& p_;
};

// One utterance of 16 kHz audio: 0.8 s of tone, 1 s of silence, as 20 ms chunks.
std::vector<std::vector<float>> utterance_chunks() {
  std::vector<float> s;
  for (int i = 0; i < 12800; ++i) s.push_back(0.2f * static_cast<float>(std::sin(i * 0.07)));
  s.resize(s.size() + 16000, 0.0f);
  std::vector<std::vector<float>> out;
  for (std::size_t at = 0; at < s.size(); at += 320) out.emplace_back(s.begin() + at, s.begin() + at + 320);
  return out;
}

void BM_LongCapture(benchmark::State& state) {
  const long utterances = state.range(0);
  const auto chunks = utterance_chunks();
  const auto dir = std::filesystem::temp_directory_path() / ("tolvik-capture-bench-" + std::to_string(::getpid()));
  for (auto _ : state) {
    Pace pace;
    pace.total = utterances;
    pace.warm = std::max(1L, utterances / 5);
    AppState app;
    app.data_dir = dir;
    app.services.recognition.make = [&pace] { return std::make_unique<Instant>(pace); };
    capture::Setup setup;
    setup.mic = [&](audio::Sender<audio::AudioChunk> tx, audio::Receiver<audio::Stop> stop, audio::Sender<util::Status> ready) {
      ready.send({});
      for (long u = 0; u < utterances; ++u) {
        for (const auto& c : chunks) tx.send({c, 1, 16000});
        std::unique_lock<std::mutex> lock(pace.m);
        pace.cv.wait(lock, [&] { return pace.heard > u; });
      }
      stop.recv();
    };
    std::atomic<long> events{0};
    capture::EmitFn emit = [&](const std::string&, const util::ordered_json&) { ++events; };
    auto started = capture::start(app, emit, {"bench", true, false, false, true}, setup);
    if (!started) {
      state.SkipWithError(started.error().c_str());
      return;
    }
    {
      std::unique_lock<std::mutex> lock(pace.m);
      pace.cv.wait(lock, [&] { return pace.heard >= utterances; });
    }
    capture::stop(app, emit);
    const long span = utterances - pace.warm;
    state.counters["rss_growth_bytes_per_utterance"] =
        span > 0 ? static_cast<double>(pace.rss_at_end - pace.rss_at_warm) / static_cast<double>(span) : 0.0;
    state.counters["rss_mb"] = static_cast<double>(pace.rss_at_end) / 1e6;
  }
  state.counters["utterances_per_s"] =
      benchmark::Counter(static_cast<double>(utterances * state.iterations()), benchmark::Counter::kIsRate);
  state.counters["audio_s_per_utterance"] = 1.8;
}
BENCHMARK(BM_LongCapture)->Arg(50)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
