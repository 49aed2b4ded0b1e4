/*
 * Cuts the incoming samples into whole frames, compares the RMS level of each with a threshold and
 * collects speech until a long silence or the length limit ends it. Quiet frames outside speech
 * feed the noise estimate and the pre-roll, which is put in front of the next utterance so that a
 * soft onset is kept. The state persists between pushes, so an utterance still open when the input
 * ends has to be fetched with flush.
 */
#include "audio/segmenter.hpp"

#include <algorithm>
#include <cmath>

namespace audio {

void Segmenter::PreRoll::push(const float* samples, std::size_t n) {
  if (n >= pre_roll_max) {
    std::copy(samples + (n - pre_roll_max), samples + n, ring.begin());
    head = 0;
    size = pre_roll_max;
    return;
  }
  // Write after the newest sample, wrapping; whatever is overwritten was the oldest.
  std::size_t at = (head + size) % pre_roll_max;
  for (std::size_t left = n; left > 0;) {
    const std::size_t run = std::min(left, pre_roll_max - at);
    std::copy(samples, samples + run, ring.begin() + static_cast<std::ptrdiff_t>(at));
    samples += run;
    left -= run;
    at = (at + run) % pre_roll_max;
  }
  const std::size_t total = size + n;
  if (total > pre_roll_max) {
    // The oldest samples were overwritten, so head skips as many: a full ring given 480 more moves
    // head on by 480.
    head = (head + (total - pre_roll_max)) % pre_roll_max;
    size = pre_roll_max;
  } else {
    size = total;
  }
}

void Segmenter::PreRoll::drain_into(std::vector<float>& out) {
  for (std::size_t i = 0; i < size; ++i) out.push_back(ring[(head + i) % pre_roll_max]);
  head = 0;
  size = 0;
}

std::optional<Utterance> Segmenter::end_utterance() {
  in_speech = false;
  std::vector<float> samples;
  samples.swap(utterance);
  // Judged before the counters are reset; a discarded burst clears the state just as a kept one
  // does.
  const bool keep = voiced_frames >= voiced_frames_min;
  silence_run = 0;
  voiced_frames = 0;
  if (!keep) return std::nullopt;
  Utterance u;
  u.start_ms = utterance_start * 1000 / target_rate;
  u.end_ms = (utterance_start + samples.size()) * 1000 / target_rate;
  u.samples = std::move(samples);
  return u;
}

std::vector<Utterance> Segmenter::push(const std::vector<float>& input) {
  std::vector<Utterance> result;
  pending.insert(pending.end(), input.begin(), input.end());
  if (pending.size() < frame) return result;

  std::size_t off = 0;
  for (; off + frame <= pending.size(); off += frame) {
    const float* f = pending.data() + off;
    float sum = 0.0f;
    for (std::size_t i = 0; i < frame; ++i) sum += f[i] * f[i];
    const float level = std::sqrt(sum / static_cast<float>(frame));
    last_level = level;
    const std::uint64_t t = samples_seen;
    samples_seen += frame;
    // With the initial floor 2.5 * 0.002 is 0.005, so the minimum of 0.006 applies; at the floor's
    // cap of 0.05 the threshold is 0.125.
    const float threshold = std::max(2.5f * noise_floor, threshold_min);
    const bool voiced = level > threshold;

    if (in_speech) {
      utterance.insert(utterance.end(), f, f + frame);
      bool ended = false;
      if (voiced) {
        ++voiced_frames;
        silence_run = 0;
      } else {
        ++silence_run;
        ended = silence_run > silence_frames_max;
      }
      // Utterances grow by whole frames, so the cut comes at 467 frames, 224160 samples, the first
      // multiple of 480 to reach the limit.
      if (!ended) ended = utterance.size() >= utterance_max;
      if (ended)
        if (auto u = end_utterance()) result.push_back(std::move(*u));
    } else if (voiced) {
      in_speech = true;
      // Read before drain_into empties the ring: a full pre-roll before t = 48000 gives 44640,
      // which is reported as 2790 ms.
      utterance_start = t - pre_roll.size;
      silence_run = 0;
      voiced_frames = 1;
      utterance.clear();
      pre_roll.drain_into(utterance);
      utterance.insert(utterance.end(), f, f + frame);
    } else {
      // Frames of an utterance do not reach this line, so speech in progress cannot raise the
      // floor.
      noise_floor = std::min(0.05f * level + 0.95f * noise_floor, noise_floor_max);
      pre_roll.push(f, frame);
    }
  }
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(off));
  return result;
}

std::optional<Utterance> Segmenter::flush() {
  if (!in_speech) return std::nullopt;
  return end_utterance();
}

}  // namespace audio
