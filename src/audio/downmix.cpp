/*
 * Averages the channels of interleaved sound frame by frame, with a direct path for stereo and a
 * summing loop for wider layouts.
 */
#include "audio/downmix.hpp"

namespace audio {

std::vector<float> downmix(std::vector<float> samples, std::size_t channels) {
  if (channels < 2) return samples;
  // Rounds down: 7 stereo values make 3 frames, and the last value is ignored.
  const std::size_t frames = samples.size() / channels;
  std::vector<float> out(frames);
  const float* p = samples.data();
  const float scale = static_cast<float>(channels);
  if (channels == 2) {
    for (std::size_t i = 0; i < frames; ++i) out[i] = (p[2 * i] + p[2 * i + 1]) / 2.0f;
    return out;
  }
  for (std::size_t i = 0; i < frames; ++i) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < channels; ++c) sum += p[i * channels + c];
    out[i] = sum / scale;
  }
  return out;
}

}  // namespace audio
