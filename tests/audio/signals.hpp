#pragma once
// Synthetic signals for the chain's tests: square waves have an exact RMS equal to their amplitude.
#include <cmath>
#include <cstddef>
#include <vector>

namespace audiotest {

// `n` samples alternating +amplitude and -amplitude (RMS = amplitude).
inline std::vector<float> square(float amplitude, std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = (i % 2 == 0) ? amplitude : -amplitude;
  return v;
}

inline std::vector<float> frames(float amplitude, std::size_t count) { return square(amplitude, count * 480); }

inline void append(std::vector<float>& to, const std::vector<float>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// A sine of `hz` at `rate`, `n` samples.
inline std::vector<float> sine(double hz, double rate, std::size_t n, float amplitude = 0.5f) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * i / rate));
  return v;
}

}  // namespace audiotest
