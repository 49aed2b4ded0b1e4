#pragma once
// Mono samples at one input rate to 16 kHz. Each output sample is the mean of the input samples
// that its window of `ratio` inputs touches; the fractional read position carries across calls.
#include <cstdint>
#include <vector>

namespace audio {

inline constexpr std::uint32_t target_rate = 16000;

struct Resampler {
  std::vector<float> pending;  // input not yet fully consumed
  double ratio = 1.0;          // input samples per output sample
  double position = 0.0;       // read position within pending, with its fraction

  explicit Resampler(std::uint32_t input_rate);

  // The 16 kHz samples that the input so far allows.
  std::vector<float> process(std::vector<float> input);
};

}  // namespace audio
