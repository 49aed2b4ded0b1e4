#include "whisper/mel.hpp"

#include <algorithm>
#include <cmath>

#include "whisper/blas.hpp"
#include "whisper/model.hpp"
#include "whisper/pool.hpp"

namespace whisper {

namespace {

constexpr int kBins = kFrameSize / 2 + 1;  // 201
constexpr int kPre = kFrameSize / 2;       // 200 reflected samples

// The DFT as a product: frames [F x 400] times basis [400 x (cos 201 | sin 201)], with the Hann
// window folded in. Built once.
const std::vector<double>& dft_basis() {
  static const std::vector<double> basis = [] {
    std::vector<double> hann(kFrameSize);
    for (int i = 0; i < kFrameSize; ++i) hann[i] = 0.5 * (1.0 - std::cos(2.0 * M_PI * i / kFrameSize));
    std::vector<double> b(size_t(kFrameSize) * 2 * kBins);
    for (int i = 0; i < kFrameSize; ++i)
      for (int k = 0; k < kBins; ++k) {
        const double a = 2.0 * M_PI * double((i * k) % kFrameSize) / kFrameSize;
        b[size_t(i) * 2 * kBins + k] = hann[i] * std::cos(a);
        b[size_t(i) * 2 * kBins + kBins + k] = hann[i] * std::sin(a);
      }
    return b;
  }();
  return basis;
}

}  // namespace

Mel log_mel(const float* samples, size_t n, const Model& model, Pool* pool) {
  const int n_mels = model.hp.n_mels;

  Mel mel;
  mel.n_mels = n_mels;
  mel.n_frames = int((n + kPaddingSamples) / kHop);
  // Frames from `live` on see only the trailing silence: their power is zero, so every value
  // is the floor, known without computing them.
  const double silent = std::log10(1e-10);
  const int live = int(std::min<int64_t>(mel.n_frames, (int64_t(n) + kPre + kHop - 1) / kHop));
  mel.data.assign(size_t(mel.n_frames) * size_t(n_mels), float(silent));

  // Padded signal: reflection of samples 1..200 before, then the samples, then silence.
  auto padded = [&](int64_t i) -> double {
    const int64_t j = i - kPre;
    if (j >= 0) return size_t(j) < n ? samples[j] : 0.0;
    return size_t(-j) < n ? samples[-j] : 0.0;
  };

  const std::vector<double>& basis = dft_basis();
  std::vector<double> filters(model.mel_filters.begin(), model.mel_filters.end());  // [n_mels][201]

  constexpr int kChunk = 64;  // frames per part: its buffers stay within a worker's cache
  const int n_chunks = (live + kChunk - 1) / kChunk;
  std::vector<double> chunk_max(size_t(n_chunks), -1e30);
  auto chunks = [&](int64_t c0, int64_t c1) {
  std::vector<double> frames(size_t(kChunk) * kFrameSize), spec(size_t(kChunk) * 2 * kBins),
      power(size_t(kChunk) * kBins), out(size_t(kChunk) * size_t(n_mels));
  for (int64_t c = c0; c < c1; ++c) {
    const int f0 = int(c) * kChunk;
    double& vmax = chunk_max[size_t(c)];
    const int nf = std::min(kChunk, live - f0);
    for (int f = 0; f < nf; ++f)
      for (int i = 0; i < kFrameSize; ++i)
        frames[size_t(f) * kFrameSize + i] = padded(int64_t(f0 + f) * kHop + i);
    blas::dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, nf, 2 * kBins, kFrameSize, 1.0, frames.data(),
                kFrameSize, basis.data(), 2 * kBins, 0.0, spec.data(), 2 * kBins);
    for (int f = 0; f < nf; ++f)
      for (int k = 0; k < kBins; ++k) {
        const double re = spec[size_t(f) * 2 * kBins + k], im = spec[size_t(f) * 2 * kBins + kBins + k];
        power[size_t(f) * kBins + k] = re * re + im * im;
      }
    blas::dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, nf, n_mels, kBins, 1.0, power.data(), kBins,
                filters.data(), kBins, 0.0, out.data(), n_mels);
    for (int f = 0; f < nf; ++f)
      for (int b = 0; b < n_mels; ++b) {
        const double v = std::log10(std::max(out[size_t(f) * n_mels + b], 1e-10));
        vmax = std::max(vmax, v);
        mel.data[size_t(f0 + f) * n_mels + b] = float(v);
      }
  }
  };
  if (pool)
    pool->run(n_chunks, 1, chunks);
  else
    chunks(0, n_chunks);
  double vmax = live < mel.n_frames ? silent : -1e30;
  for (double v : chunk_max) vmax = std::max(vmax, v);
  const double floor = vmax - 8.0;
  for (float& v : mel.data) v = float((std::max(double(v), floor) + 4.0) / 4.0);
  return mel;
}

}  // namespace whisper
