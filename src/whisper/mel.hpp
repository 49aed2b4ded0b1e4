#pragma once
// Log-mel spectrogram of 16 kHz mono samples, as the model was trained on.
#include <cstddef>
#include <vector>

namespace whisper {

struct Model;
class Pool;

struct Mel {
  int n_frames = 0;
  int n_mels = 0;
  std::vector<float> data;  // [n_frames][n_mels]
};

constexpr int kSampleRate = 16000;
constexpr int kFrameSize = 400;
constexpr int kHop = 160;
constexpr int kWindowFrames = 3000;     // 30 s
constexpr int kPaddingSamples = 480000;  // 30 s of silence after the audio

// Frames cover the samples followed by 30 s of silence, so any 30 s window starting inside the
// audio sees real (silent) log-mel values past its end.
Mel log_mel(const float* samples, size_t n, const Model& model, Pool* pool = nullptr);

}  // namespace whisper
