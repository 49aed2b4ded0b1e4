/*
 * Times three queries of the running system: a monitor refresh for this process, a probe of
 * microphone use, and a process-name scan with call-app matching.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include "detection/detect.hpp"
#include "monitor/monitor.hpp"

namespace {

void BM_SnapshotRefresh(benchmark::State& state) {
  // Created once, outside the loop, so only the refresh is timed.
  auto reader = monitor::Reader::create();
  if (!reader) {
    state.SkipWithError("no /proc");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(reader->refresh(::getpid()));
}
BENCHMARK(BM_SnapshotRefresh);

// Against whatever sound server the environment has; without one it measures the failed connect.
void BM_MicProbe(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(detect::mic_in_use());
}
BENCHMARK(BM_MicProbe)->Unit(benchmark::kMillisecond);

void BM_ProcessScan(benchmark::State& state) {
  std::size_t n = 0;
  for (auto _ : state) {
    // Listing and matching are timed together; the counter reports the last pass's count.
    auto names = detect::process_names();
    n = names.size();
    benchmark::DoNotOptimize(detect::call_app_name(names));
  }
  state.counters["processes"] = static_cast<double>(n);
}
BENCHMARK(BM_ProcessScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
