// Engine speed on random models with the shapes of the published files.
//   whisper_bench [--shape=tiny|base|smoke] [--threads=8] [benchmark flags]
// Reports the encoder's time for one 30 s window and its sustained GFLOP/s as a fraction of
// what OpenBLAS reaches on large square products with the same threads, the decoder's time
// per token, and peak memory against 2.3 x the model file + 200 MB.
#include <benchmark/benchmark.h>

#include <cblas.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "whisper/internal.hpp"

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

void put_i32(std::ofstream& o, int32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); }

// An f16 model file: the fixture's header with the shape's hyper-parameters, random tensors.
void write_model(const std::string& path, const ShapeSpec& s) {
  std::ifstream in(WHISPER_HEADER_FIXTURE, std::ios::binary);
  std::string src((std::istreambuf_iterator<char>(in)), {});
  if (src.size() < 48) throw std::runtime_error("missing fixture " WHISPER_HEADER_FIXTURE);
  int32_t hp[11];
  std::memcpy(hp, src.data() + 4, sizeof hp);
  hp[2] = hp[6] = s.state;
  hp[3] = hp[7] = s.heads;
  hp[4] = hp[8] = s.layers;
  hp[10] = 1;
  const int V = hp[0], S = s.state;
  std::ofstream o(path, std::ios::binary);
  o.write(src.data(), 4);
  o.write(reinterpret_cast<const char*>(hp), sizeof hp);
  o.write(src.data() + 48, std::streamsize(src.size() - 48));
  std::minstd_rand rng(1);
  auto tensor = [&](const std::string& name, std::vector<int32_t> dims, bool half, float scale) {
    put_i32(o, int32_t(dims.size()));
    put_i32(o, int32_t(name.size()));
    put_i32(o, half ? 1 : 0);
    size_t n = 1;
    for (int32_t d : dims) put_i32(o, d), n *= size_t(d);
    o.write(name.data(), std::streamsize(name.size()));
    std::vector<char> buf(n * (half ? 2 : 4));
    for (size_t i = 0; i < n; ++i) {
      const float v = scale * (float(rng()) / float(std::minstd_rand::max()) * 2.0f - 1.0f);
      if (half) {
        // Small values only: sign, exponent and mantissa by plain rounding to 10 bits.
        uint32_t x;
        std::memcpy(&x, &v, 4);
        const int e = int((x >> 23) & 0xff) - 112;
        const uint16_t h = e <= 0 ? uint16_t((x >> 16) & 0x8000)
                                  : uint16_t(((x >> 16) & 0x8000) | (e << 10) | ((x >> 13) & 0x3ff));
        std::memcpy(&buf[i * 2], &h, 2);
      } else {
        std::memcpy(&buf[i * 4], &v, 4);
      }
    }
    o.write(buf.data(), std::streamsize(buf.size()));
  };
  const float w = 1.0f / std::sqrt(float(S));
  auto attn = [&](const std::string& p) {
    tensor(p + "query.weight", {S, S}, true, w);
    tensor(p + "query.bias", {S}, false, 0.1f);
    tensor(p + "key.weight", {S, S}, true, w);
    tensor(p + "value.weight", {S, S}, true, w);
    tensor(p + "value.bias", {S}, false, 0.1f);
    tensor(p + "out.weight", {S, S}, true, w);
    tensor(p + "out.bias", {S}, false, 0.1f);
  };
  auto block = [&](const std::string& p, bool cross) {
    attn(p + "attn.");
    tensor(p + "attn_ln.weight", {S}, false, 1.0f);
    tensor(p + "attn_ln.bias", {S}, false, 0.1f);
    if (cross) {
      attn(p + "cross_attn.");
      tensor(p + "cross_attn_ln.weight", {S}, false, 1.0f);
      tensor(p + "cross_attn_ln.bias", {S}, false, 0.1f);
    }
    tensor(p + "mlp_ln.weight", {S}, false, 1.0f);
    tensor(p + "mlp_ln.bias", {S}, false, 0.1f);
    tensor(p + "mlp.0.weight", {S, 4 * S}, true, w);
    tensor(p + "mlp.0.bias", {4 * S}, false, 0.1f);
    tensor(p + "mlp.2.weight", {4 * S, S}, true, w / 2);
    tensor(p + "mlp.2.bias", {S}, false, 0.1f);
  };
  tensor("encoder.positional_embedding", {S, 1500}, false, 0.5f);
  tensor("encoder.conv1.weight", {3, 80, S}, true, 0.06f);
  tensor("encoder.conv1.bias", {1, S}, false, 0.1f);
  tensor("encoder.conv2.weight", {3, S, S}, true, w / 2);
  tensor("encoder.conv2.bias", {1, S}, false, 0.1f);
  for (int l = 0; l < s.layers; ++l) block("encoder.blocks." + std::to_string(l) + ".", false);
  tensor("encoder.ln_post.weight", {S}, false, 1.0f);
  tensor("encoder.ln_post.bias", {S}, false, 0.1f);
  tensor("decoder.positional_embedding", {S, hp[5]}, false, 0.5f);
  tensor("decoder.token_embedding.weight", {S, V}, true, 0.5f);
  for (int l = 0; l < s.layers; ++l) block("decoder.blocks." + std::to_string(l) + ".", true);
  tensor("decoder.ln.weight", {S}, false, 1.0f);
  tensor("decoder.ln.bias", {S}, false, 0.1f);
}

double peak_rss_mb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Forgets the peak so far, so the figure covers only the engine's own use from here on.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

double encoder_flops(const whisper::Model& m) {
  const double S = m.hp.n_audio_state, T = 1500, L = m.hp.n_audio_layer;
  const double conv = 2 * 3000 * S * 3 * m.hp.n_mels + 2 * T * S * 3 * S;
  const double layer = 2 * T * S * S * 4 + 2 * 2 * T * T * S + 2 * 2 * T * S * 4 * S;
  return conv + L * layer;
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

void BM_Encoder(benchmark::State& st) {
  const whisper::Model& m = g_ctx->model();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) benchmark::DoNotOptimize(whisper::encode(m, *g_mel, 0, *g_pool));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double gflops = encoder_flops(m) * double(st.iterations()) / seconds * 1e-9;
  st.counters["GFLOPs"] = gflops;
  st.counters["blas_GFLOPs"] = g_blas_gflops;
  st.counters["of_blas"] = gflops / g_blas_gflops;
  st.counters["peak_rss_MB"] = peak_rss_mb();
}

void BM_DecoderStep(benchmark::State& st) {
  const whisper::Model& m = g_ctx->model();
  whisper::DecoderCache cache;
  cache.init(m);
  whisper::set_cross(m, whisper::encode(m, *g_mel, 0, *g_pool), cache, *g_pool);
  const std::vector<int> prompt = {m.ids.sot, 440, 1000, 2000};
  whisper::decode(m, cache, prompt.data(), int(prompt.size()), 0, {3}, *g_pool);
  int tok = 50;
  for (auto _ : st) benchmark::DoNotOptimize(whisper::decode(m, cache, &tok, 1, int(prompt.size()), {0}, *g_pool));
  st.counters["peak_rss_MB"] = peak_rss_mb();
}

// A whole recognition of 30 s: features, encoder, decoding with the filters.
void BM_Full(benchmark::State& st) {
  auto state = whisper::make_state(*g_ctx);
  std::vector<float> audio(16000 * 30);
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = 0.1f * std::sin(float(i) * 0.05f);
  whisper::FullParams p;
  p.n_threads = g_threads;
  for (auto _ : st) benchmark::DoNotOptimize(whisper::full(*state, p, audio.data(), audio.size()));
  const double peak = peak_rss_mb();
  st.counters["peak_rss_MB"] = peak;
  st.counters["model_file_MB"] = g_file_mb;
  st.counters["memory_aim_MB"] = 2.3 * g_file_mb + 200;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--shape=tiny") {
      g_shape = {"tiny", 384, 6, 4, 2048};
    } else if (a == "--shape=base") {
      g_shape = {"base", 512, 8, 6, 2048};
    } else if (a == "--shape=smoke") {
      g_shape = {"smoke", 64, 2, 1, 256};
    } else if (a.rfind("--threads=", 0) == 0) {
      g_threads = std::max(1, std::stoi(a.substr(10)));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int rc = int(rest.size());
  benchmark::Initialize(&rc, rest.data());

  g_blas_gflops = measure_blas_gflops(g_shape.square);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("whisper-bench-" + std::to_string(getpid()) + ".bin")).string();
  write_model(path, g_shape);
  g_file_mb = double(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
  reset_peak_rss();
  auto ctx = whisper::load_context(path);
  std::filesystem::remove(path);
  if (!ctx) {
    std::fprintf(stderr, "cannot load the benchmark model: %s\n", ctx.error().c_str());
    return 1;
  }
  g_ctx = std::make_unique<whisper::Context>(std::move(*ctx));
  std::vector<float> audio(16000 * 30);
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = 0.1f * std::sin(float(i) * 0.05f);
  g_pool = std::make_unique<whisper::Pool>(g_threads);
  g_mel = std::make_unique<whisper::Mel>(
      whisper::log_mel(audio.data(), audio.size(), g_ctx->model(), g_pool.get()));
  std::printf("shape %s, %d threads, model file %.1f MB, OpenBLAS %dx%d: %.1f GFLOP/s\n", g_shape.name,
              g_threads, g_file_mb, g_shape.square, g_shape.square, g_blas_gflops);

  benchmark::RegisterBenchmark("Encoder30s", BM_Encoder)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("DecoderStep", BM_DecoderStep)->Unit(benchmark::kMillisecond);
  // Random weights make every attempt run its 220 steps at all six temperatures: the worst
  // case of a window. Too long for the smoke run.
  if (std::string(g_shape.name) != "smoke")
    benchmark::RegisterBenchmark("Full30s", BM_Full)->Unit(benchmark::kMillisecond)->Iterations(1);
  // Last, so its matrices do not count in the engine's peak memory.
  benchmark::RegisterBenchmark("BlasSquare", BM_BlasSquare)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_pool.reset();
  return 0;
}
