#pragma once
// System audio: what the computer plays, recorded from the default output's monitor as 48 kHz
// stereo floats. Each recorded block goes through `AudioHandler` as one sample buffer.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/chunk.hpp"

namespace audio::system {

// The kind of output a sample buffer belongs to; only audio is used.
enum class OutputType { screen, audio };

// The format description of a sample buffer; absent members take their defaults
// (48000 Hz, integer samples, 32 bits).
struct FormatDescription {
  std::optional<double> sample_rate;
  std::optional<bool> is_float;
  std::optional<std::uint32_t> bits_per_channel;
};

// One audio buffer of a sample buffer: interleaved when it has several channels.
struct AudioBuffer {
  std::uint32_t channels = 1;
  const void* data = nullptr;
  std::size_t byte_size = 0;
};

struct SampleBuffer {
  std::optional<FormatDescription> format;       // nothing: the buffer is ignored
  std::optional<std::vector<AudioBuffer>> buffers;  // nothing: the list could not be read
};

// The stream output of the system-audio source; holds the chunk channel's sending end.
class AudioHandler {
 public:
  explicit AudioHandler(Sender<AudioChunk> chunks) : chunks_(std::move(chunks)) {}

  // Converts one sample buffer and sends it as a chunk; unusable buffers yield nothing.
  void did_output_sample_buffer(const SampleBuffer& buffer, OutputType type);

 private:
  std::mutex m_;
  Sender<AudioChunk> chunks_;
};

// Reports once on `ready` whether it records (not at all when the sound server stops
// answering during the set-up), then blocks until `stop` closes. Returns within
// 10 s of `stop` closing.
void system_source(Sender<AudioChunk> chunks, Receiver<Stop> stop, Sender<util::Status> ready);

}  // namespace audio::system
