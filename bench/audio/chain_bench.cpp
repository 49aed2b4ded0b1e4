// The signal chain on one core: 48 kHz stereo chunks of 10 ms (a speech-like pattern of loud
// bursts and quiet gaps) down-mixed, resampled to 16 kHz and segmented, as a processing thread
// does. Reports how many times faster than real time it runs and how much the resident memory
// grew over the run (it should stay flat however long the capture).
//   chain_bench [--seconds=N]   (audio length per run; default one hour)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "audio/chunk.hpp"
#include "audio/downmix.hpp"
#include "audio/resampler.hpp"
#include "audio/segmenter.hpp"

#include "../options.hpp"

namespace {

long g_seconds = 3600;

// Resident set size in KiB.
long rss_kib() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Six seconds of chunks: 2.5 s of a voiced tone with a wobble, then 3.5 s of faint noise.
std::vector<audio::AudioChunk> pattern() {
  std::vector<audio::AudioChunk> chunks;
  unsigned seed = 1;
  for (int c = 0; c < 600; ++c) {
    audio::AudioChunk chunk{std::vector<float>(960), 2, 48000};
    for (int i = 0; i < 480; ++i) {
      const double t = (c * 480 + i) / 48000.0;
      seed = seed * 1103515245u + 12345u;
      const float noise = ((seed >> 9) & 0xffff) / 65536.0f - 0.5f;
      const float v = t < 2.5 ? static_cast<float>(0.2 * std::sin(2 * M_PI * 180 * t) * (0.6 + 0.4 * std::sin(7 * t)))
                              : 0.002f * noise;
      chunk.samples[2 * i] = v;
      chunk.samples[2 * i + 1] = v * 0.9f;
    }
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

void SignalChain(benchmark::State& state) {
  const auto chunks = pattern();
  const std::size_t count = static_cast<std::size_t>(g_seconds) * 100;  // 10 ms chunks
  std::size_t utterances = 0;
  long growth = 0;
  for (auto _ : state) {
    audio::Resampler resampler(48000);
    audio::Segmenter segmenter;
    const long before = rss_kib();
    for (std::size_t i = 0; i < count; ++i) {
      const audio::AudioChunk& chunk = chunks[i % chunks.size()];
      const auto out = resampler.process(audio::downmix(chunk.samples, chunk.channels));
      utterances += segmenter.push(out).size();
    }
    if (auto u = segmenter.flush()) ++utterances;
    growth = std::max(growth, rss_kib() - before);
    benchmark::DoNotOptimize(utterances);
  }
  // Seconds of audio per second of work: the real-time factor.
  state.counters["realtime_factor"] =
      benchmark::Counter(static_cast<double>(g_seconds), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["utterances"] = static_cast<double>(utterances / state.iterations());
  state.counters["rss_growth_kib"] = static_cast<double>(growth);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    std::string v;
    if (benchopt::take(argv[i], "--seconds", v))
      g_seconds = std::max(1L, std::atol(v.c_str()));
    else
      rest.push_back(argv[i]);
  }
  benchmark::RegisterBenchmark("SignalChain", SignalChain)->Unit(benchmark::kMillisecond)->UseRealTime();
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
