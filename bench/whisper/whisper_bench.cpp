// Engine speed on a model file, or on random models with the shapes of the published files.
//   whisper_bench [--shape=tiny|base|smoke] [--model=FILE] [--threads=8] [benchmark flags]
//   whisper_bench [--shape=tiny|base] --write_model=FILE   (writes the random model and ends)
// Reports, on that model: the encoder for one 30 s window with the cross-attention keys and
// values (and its sustained GFLOP/s as a fraction of what OpenBLAS reaches on large square
// products with the same threads), 256 single-token decoder steps at positions 0-255 (time
// per step), a 256-token prompt, a whole 30 s recognition, and peak memory (from loading the
// model on). "busy" runs do the same with as many busy processes as this process may use
// processors, each ending itself after a few minutes and stopped by the benchmark once it has
// its figure: the engine's time when it shares the machine, against the plain run.
#include <benchmark/benchmark.h>

#include <cblas.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "synth.hpp"
#include "util/cpus.hpp"
#include "whisper/internal.hpp"

#include "../options.hpp"

namespace {

struct ShapeSpec {
  const char* name;
  int state, heads, layers;
  int square;  // size of the square products measuring OpenBLAS
};

ShapeSpec g_shape{"tiny", 384, 6, 4, 2048};
int g_threads = 8;
double g_blas_gflops = 0;
double g_file_mb = 0;
std::unique_ptr<whisper::Context> g_ctx;
std::unique_ptr<whisper::Mel> g_mel;
std::unique_ptr<whisper::Pool> g_pool;

// An f16 model of the shape with random weights, on the English-only fixture's header.
std::string random_model(const ShapeSpec& s) {
  synth::Shape shape;
  shape.state = s.state;
  shape.heads = s.heads;
  shape.enc_layers = shape.dec_layers = s.layers;
  shape.shuffle = false;
  return synth::build_model("header-only-tiny.en.bin", shape);
}

// Busy processes, one per processor this process may use, while it lives.
class Busy {
 public:
  Busy() {
    const int n = int(util::usable_cpus());
    for (int i = 0; i < n; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        alarm(300);  // ends itself should the benchmark be killed
        volatile unsigned x = 0;
        for (;;) x = x + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~Busy() {
    for (pid_t p : pids_) kill(p, SIGKILL);
    for (pid_t p : pids_) waitpid(p, nullptr, 0);
  }
  int count() const { return int(pids_.size()); }

 private:
  std::vector<pid_t> pids_;
};

double peak_rss_mb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Forgets the peak so far, so the figure covers only the engine's own use from here on.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The encoder's products with the cross-attention keys and values of every decoder layer.
double encoder_flops(const whisper::Model& m) {
  const double S = m.hp.n_audio_state, T = 1500, L = m.hp.n_audio_layer;
  const double conv = 2 * 3000 * S * 3 * m.hp.n_mels + 2 * T * S * 3 * S;
  const double layer = 2 * T * S * S * 4 + 2 * 2 * T * T * S + 2 * 2 * T * S * 4 * S;
  const double cross = 2 * 2 * T * S * S * m.hp.n_text_layer;
  return conv + L * layer + cross;
}

double measure_blas_gflops(int n) {
  std::vector<float> a(size_t(n) * n, 0.5f), b(a.size(), 0.25f), c(a.size());
  openblas_set_num_threads(g_threads);
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1, a.data(), n, b.data(), n, 0, c.data(), n);
  double best = 0;
  for (int r = 0; r < 5; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1, a.data(), n, b.data(), n, 0, c.data(), n);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::max(best, 2.0 * n * n * double(n) / s / 1e9);
  }
  openblas_set_num_threads(1);  // the engine runs its products on its own threads
  return best;
}

void BM_BlasSquare(benchmark::State& st) {
  const int n = g_shape.square;
  std::vector<float> a(size_t(n) * n, 0.5f), b(a.size(), 0.25f), c(a.size());
  openblas_set_num_threads(g_threads);
  for (auto _ : st)
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1, a.data(), n, b.data(), n, 0, c.data(), n);
  openblas_set_num_threads(1);
  st.counters["GFLOPs"] = benchmark::Counter(2.0 * n * n * double(n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// Runs the benchmark as it is, or (busy set) with the processors all taken by other work.
template <class Fn>
void maybe_busy(benchmark::State& st, Fn fn) {
  if (st.range(0) == 0) return fn();
  Busy busy;
  st.counters["busy_processes"] = busy.count();
  fn();
}

void BM_Encoder(benchmark::State& st) {
  const whisper::Model& m = g_ctx->model();
  whisper::DecoderCache cache;
  cache.init(m);
  maybe_busy(st, [&] {
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : st) whisper::set_cross(m, whisper::encode(m, *g_mel, 0, *g_pool), cache, *g_pool);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double gflops = encoder_flops(m) * double(st.iterations()) / seconds * 1e-9;
    st.counters["GFLOPs"] = gflops;
    st.counters["of_blas"] = gflops / g_blas_gflops;
  });
  st.counters["peak_rss_MB"] = peak_rss_mb();
}

// A decoder cache holding the cross keys and values of the benchmark's window.
whisper::DecoderCache window_cache() {
  const whisper::Model& m = g_ctx->model();
  whisper::DecoderCache cache;
  cache.init(m);
  whisper::set_cross(m, whisper::encode(m, *g_mel, 0, *g_pool), cache, *g_pool);
  return cache;
}

// 256 single-token steps at positions 0-255 (each iteration), reported per step.
void BM_DecoderSteps(benchmark::State& st) {
  const whisper::Model& m = g_ctx->model();
  whisper::DecoderCache cache = window_cache();
  maybe_busy(st, [&] {
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : st)
      for (int i = 0; i < 256; ++i) {
        const int tok = 50 + i;
        benchmark::DoNotOptimize(whisper::decode(m, cache, &tok, 1, i, {0}, *g_pool));
      }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    st.counters["step_ms"] = ms / (256.0 * double(st.iterations()));
  });
  st.counters["peak_rss_MB"] = peak_rss_mb();
}

// One 256-token prompt at positions 0-255, logits of its last row.
void BM_DecoderPrompt(benchmark::State& st) {
  const whisper::Model& m = g_ctx->model();
  whisper::DecoderCache cache = window_cache();
  std::vector<int> prompt(256);
  for (int i = 0; i < 256; ++i) prompt[size_t(i)] = 50 + i;
  for (auto _ : st) benchmark::DoNotOptimize(whisper::decode(m, cache, prompt.data(), 256, 0, {255}, *g_pool));
  st.counters["peak_rss_MB"] = peak_rss_mb();
}

// A whole recognition of 30 s: features, encoder, decoding with the filters.
void BM_Full(benchmark::State& st) {
  auto state = whisper::make_state(*g_ctx);
  std::vector<float> audio(16000 * 30);
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = 0.1f * std::sin(float(i) * 0.05f);
  whisper::FullParams p;
  p.n_threads = g_threads;
  maybe_busy(st, [&] {
    for (auto _ : st) benchmark::DoNotOptimize(whisper::full(*state, p, audio.data(), audio.size()));
  });
  st.counters["segments"] = whisper::n_segments(*state);
  st.counters["peak_rss_MB"] = peak_rss_mb();
  st.counters["model_file_MB"] = g_file_mb;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  std::string model_path, write_path;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    std::string v;
    if (a == "--shape=tiny") {
      g_shape = {"tiny", 384, 6, 4, 2048};
    } else if (a == "--shape=base") {
      g_shape = {"base", 512, 8, 6, 2048};
    } else if (a == "--shape=smoke") {
      g_shape = {"smoke", 64, 2, 1, 256};
    } else if (benchopt::take(argv[i], "--threads", v)) {
      g_threads = std::max(1, std::stoi(v));
    } else if (benchopt::take(argv[i], "--model", v)) {
      model_path = v;
    } else if (benchopt::take(argv[i], "--write_model", v)) {
      write_path = v;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (!write_path.empty()) {
    testsupport::write_file(write_path, random_model(g_shape));
    return 0;
  }
  int rc = int(rest.size());
  benchmark::Initialize(&rc, rest.data());

  // In a child process, so OpenBLAS's own threads and buffers stay out of the engine's memory.
  int fds[2];
  if (pipe(fds) == 0) {
    const pid_t pid = fork();
    if (pid == 0) {
      const double v = measure_blas_gflops(g_shape.square);
      (void)!write(fds[1], &v, sizeof v);
      _exit(0);
    }
    close(fds[1]);
    if (read(fds[0], &g_blas_gflops, sizeof g_blas_gflops) != sizeof g_blas_gflops) g_blas_gflops = 0;
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
  testsupport::TempDir dir;
  if (model_path.empty()) {
    model_path = (dir / "model.bin").string();
    testsupport::write_file(model_path, random_model(g_shape));
  }
  g_file_mb = double(std::filesystem::file_size(model_path)) / (1024.0 * 1024.0);
  reset_peak_rss();
  auto ctx = whisper::load_context(model_path);
  if (!ctx) {
    std::fprintf(stderr, "cannot load the benchmark model: %s\n", ctx.error().c_str());
    return 1;
  }
  g_ctx = std::make_unique<whisper::Context>(std::move(*ctx));
  const double loaded_mb = peak_rss_mb();
  std::vector<float> audio(16000 * 30);
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = 0.1f * std::sin(float(i) * 0.05f);
  g_pool = std::make_unique<whisper::Pool>(g_threads);
  g_mel = std::make_unique<whisper::Mel>(
      whisper::log_mel(audio.data(), audio.size(), g_ctx->model(), g_pool.get()));
  const auto& hp = g_ctx->model().hp;
  std::printf("model %s: state %d, %d+%d layers, %.1f MB (%.1f MB peak after loading); %d threads; "
              "OpenBLAS %dx%d: %.1f GFLOP/s\n",
              model_path.c_str(), hp.n_audio_state, hp.n_audio_layer, hp.n_text_layer, g_file_mb, loaded_mb,
              g_threads, g_shape.square, g_shape.square, g_blas_gflops);

  const bool smoke = std::string(g_shape.name) == "smoke";
  benchmark::RegisterBenchmark("Encoder30s", BM_Encoder)->ArgName("busy")->Arg(0)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("DecoderSteps256", BM_DecoderSteps)->ArgName("busy")->Arg(0)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("DecoderPrompt256", BM_DecoderPrompt)->Unit(benchmark::kMillisecond);
  // Random weights make every attempt run its 220 steps at all six temperatures: the worst
  // case of a window. Too long for the smoke run, as are the busy runs.
  if (!smoke) {
    benchmark::RegisterBenchmark("Full30s", BM_Full)->ArgName("busy")->Arg(0)->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("Encoder30s", BM_Encoder)->ArgName("busy")->Arg(1)->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("DecoderSteps256", BM_DecoderSteps)->ArgName("busy")->Arg(1)
        ->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark("Full30s", BM_Full)->ArgName("busy")->Arg(1)->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  // Last, so its matrices do not count in the engine's peak memory.
  benchmark::RegisterBenchmark("BlasSquare", BM_BlasSquare)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_pool.reset();
  return 0;
}
