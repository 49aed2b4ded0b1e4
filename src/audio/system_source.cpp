/*
 * Records the monitor of the default sink and turns its blocks into chunks of float samples. The
 * source thread runs open through run_source, which prepares the session step by step; from then
 * on the recording callback wraps each block as a SampleBuffer, and AudioHandler converts and
 * sends it. The handler lives as long as the callback, so closing the session also lets go of the
 * chunk channel.
 */
#include "audio/system_source.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "audio/convert.hpp"
#include "audio/pulse.hpp"
#include "audio/source_limits.hpp"
#include "platform/words.hpp"

namespace audio::system {

namespace {

constexpr std::uint32_t capture_rate = 48000;
constexpr std::uint8_t capture_channels = 2;

std::string needs_permission(const std::string& error) {
  return fmt::format(fmt::runtime(platform::words::system_audio_unavailable), error);
}

std::string set_up_failed(const std::string& error) {
  return fmt::format("Could not set up system audio capture: {}", error);
}

// Float samples for the three supported formats; null data or another format gives an empty
// result, which the caller takes as nothing to send.
std::vector<float> values(const AudioBuffer& b, bool is_float, std::uint32_t bits) {
  if (!b.data) return {};
  if (is_float && bits == 32) return convert_samples(SampleType::f32, b.data, b.byte_size);
  if (!is_float && bits == 16) return convert_samples(SampleType::i16, b.data, b.byte_size);
  if (!is_float && bits == 32) return convert_samples(SampleType::i32, b.data, b.byte_size);
  return {};
}

util::Status open(pulse::Session& session, Sender<AudioChunk> chunks) {
  // One deadline spans all the steps, so a slow connect leaves less time for the queries and the
  // stream instead of lengthening the set-up.
  const auto deadline = std::chrono::steady_clock::now() + source_setup_limit;
  if (auto st = session.connect("Tolvik system audio", deadline); !st) return util::fail(needs_permission(st.error()));
  auto server = session.server_info(deadline);
  if (!server) return util::fail(needs_permission(server.error()));
  if (server->default_sink.empty()) return util::fail("No display found for system audio capture.");
  auto monitor = session.sink_monitor(server->default_sink, deadline);
  if (!monitor) return util::fail(set_up_failed(monitor.error()));
  if (!*monitor || (*monitor)->empty()) return util::fail("No display found for system audio capture.");

  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, capture_rate, capture_channels};
  pa_channel_map map;
  pa_channel_map_init_stereo(&map);
  if (auto st = session.new_stream("System audio", spec, map); !st) return util::fail(set_up_failed(st.error()));

  // Shared because ReadFn is a std::function, whose target must be copyable, while AudioHandler
  // holds a mutex and is not.
  auto handler = std::make_shared<AudioHandler>(std::move(chunks));
  auto on_read = [handler](const void* data, std::size_t bytes) {
    SampleBuffer buffer;
    buffer.format = FormatDescription{capture_rate, true, 32};
    // The buffer merely points at the recorded bytes, which is enough because they are converted
    // before the callback returns. A 20 ms block is 960 frames of two floats, 7680 bytes.
    buffer.buffers = std::vector<AudioBuffer>{AudioBuffer{capture_channels, data, bytes}};
    handler->did_output_sample_buffer(buffer, OutputType::audio);
  };
  if (auto st = session.start_record(**monitor, source_fragment_ms, std::move(on_read), nullptr, deadline); !st)
    return util::fail(needs_permission(st.error()));
  return {};
}

}  // namespace

void AudioHandler::did_output_sample_buffer(const SampleBuffer& buffer, OutputType type) {
  if (type != OutputType::audio || !buffer.format || !buffer.buffers) return;
  const FormatDescription& f = *buffer.format;
  const std::uint32_t rate = f.sample_rate ? static_cast<std::uint32_t>(*f.sample_rate) : 48000;
  const bool is_float = f.is_float.value_or(false);
  const std::uint32_t bits = f.bits_per_channel.value_or(32);
  const auto& list = *buffer.buffers;
  if (list.empty()) return;

  AudioChunk chunk;
  chunk.sample_rate = rate;
  if (list.size() == 1) {
    chunk.samples = values(list[0], is_float, bits);
    // A single buffer stays interleaved, and a channel count of zero is sent as one.
    chunk.channels = static_cast<std::uint16_t>(std::max<std::uint32_t>(list[0].channels, 1));
  } else {
    std::vector<std::vector<float>> each;
    each.reserve(list.size());
    // The list is not empty here, so the loop replaces this start value. Buffers of 480 and 470
    // values give 470 averages; one unusable buffer makes the length zero, and nothing is sent.
    std::size_t shortest = SIZE_MAX;
    for (const auto& b : list) {
      each.push_back(values(b, is_float, bits));
      shortest = std::min(shortest, each.back().size());
    }
    chunk.samples.assign(shortest, 0.0f);
    const float count = static_cast<float>(each.size());
    for (std::size_t i = 0; i < shortest; ++i) {
      float sum = 0.0f;
      for (const auto& v : each) sum += v[i];
      chunk.samples[i] = sum / count;
    }
    chunk.channels = 1;
  }
  if (chunk.samples.empty()) return;
  std::lock_guard<std::mutex> lock(m_);
  chunks_.send(std::move(chunk));
}

void system_source(Sender<AudioChunk> chunks, Receiver<Stop> stop, Sender<util::Status> ready) {
  pulse::run_source(open, std::move(chunks), std::move(stop), std::move(ready));
}

}  // namespace audio::system
