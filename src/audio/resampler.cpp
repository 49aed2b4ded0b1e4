/*
 * Queues input, averages the full windows it holds and keeps the remainder for the next call, so
 * the way the input is split into blocks leaves no seams in the output.
 */
#include "audio/resampler.hpp"

#include <algorithm>
#include <cmath>

namespace audio {

Resampler::Resampler(std::uint32_t input_rate)
    : ratio(static_cast<double>(std::max<std::uint32_t>(input_rate, 1)) / target_rate) {}

std::vector<float> Resampler::process(std::vector<float> input) {
  if (std::abs(ratio - 1.0) < 0x1p-52) return input;
  pending.insert(pending.end(), input.begin(), input.end());
  const std::size_t n = pending.size();
  const double nd = static_cast<double>(n);
  std::vector<float> out;
  if (position + ratio <= nd) out.reserve(static_cast<std::size_t>((nd - position) / ratio) + 1);
  const float* p = pending.data();
  // position is never negative, so truncation is floor, and ceil is one more unless exact.
  while (position + ratio <= nd) {
    // At 44100 Hz the ratio is 2.75625: the first window averages samples 0 to 2 and the second,
    // ending at 5.5125, samples 2 to 5, so sample 2 counts in both.
    const auto s = static_cast<std::size_t>(position);
    const double end = position + ratio;
    auto c = static_cast<std::size_t>(end);
    if (static_cast<double>(c) < end) ++c;
    const std::size_t e = std::max(std::min(c, n), s + 1);
    float sum = 0.0f;
    for (std::size_t i = s; i < e; ++i) sum += p[i];
    out.push_back(sum / static_cast<float>(e - s));
    position = end;
  }
  // Whole samples before the position are dropped and its fraction stays: position 5.5125 drops
  // five samples and goes on at 0.5125.
  const double whole = std::floor(position);
  const auto consumed = std::min(static_cast<std::size_t>(whole), n);
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(consumed));
  position -= whole;
  return out;
}

}  // namespace audio
