#pragma once
// Energy-based voice-activity segmentation of 16 kHz mono audio into utterances, frame by
// frame (480 samples, 30 ms), against a running estimate of the background level.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/resampler.hpp"
#include "audio/utterance.hpp"

namespace audio {

struct Segmenter {
  static constexpr std::size_t frame = 480;
  static constexpr std::size_t pre_roll_max = 3360;       // 210 ms, 7 frames
  static constexpr std::uint32_t silence_frames_max = 22;  // the 23rd quiet frame ends it
  static constexpr std::size_t utterance_max = 224000;     // 14 s
  static constexpr std::uint32_t voiced_frames_min = 8;    // shorter bursts are discarded
  static constexpr float noise_floor_initial = 0.002f;
  static constexpr float noise_floor_max = 0.05f;
  static constexpr float threshold_min = 0.006f;

  // The most recent quiet samples while no speech is in progress (a fixed ring).
  struct PreRoll {
    std::array<float, pre_roll_max> ring{};
    std::size_t head = 0;  // index of the oldest sample
    std::size_t size = 0;
    void push(const float* samples, std::size_t n);
    void drain_into(std::vector<float>& out);  // oldest first; leaves it empty
  };

  std::vector<float> pending;  // fewer than one frame after each push
  PreRoll pre_roll;
  std::uint64_t samples_seen = 0;
  std::vector<float> utterance;
  std::uint64_t utterance_start = 0;
  std::uint32_t silence_run = 0;
  std::uint32_t voiced_frames = 0;
  float noise_floor = noise_floor_initial;
  float last_level = 0.0f;
  bool in_speech = false;

  // The utterances that these samples finish, in order (usually none).
  std::vector<Utterance> push(const std::vector<float>& input);

  // Ends the utterance in progress, if any; it is returned when it holds enough voiced frames.
  std::optional<Utterance> flush();

 private:
  std::optional<Utterance> end_utterance();
};

}  // namespace audio
