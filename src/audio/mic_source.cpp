/*
 * Records the default microphone by giving pulse::run_source an open step that finds the device,
 * picks a sample format and starts the stream. From then on the sound server's event thread
 * converts each recorded block and sends it on the chunk channel, while the calling thread only
 * waits for the stop signal.
 */
#include "audio/mic_source.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "audio/convert.hpp"
#include "audio/pulse.hpp"
#include "audio/source_limits.hpp"
#include "platform/words.hpp"

namespace audio {

namespace {

constexpr const char* no_microphone = "No microphone found. Connect one and check Sound settings.";

// The pattern is a run-time string, so fmt checks its placeholders only when this runs.
std::string unavailable(const std::string& error) {
  return fmt::format(fmt::runtime(platform::words::microphone_unavailable), error);
}

// The sample type that a source's format records as, and the native-order format to ask for.
struct Format {
  SampleType type;
  pa_sample_format_t native;
};

// Both byte orders map to the machine's own, because convert_samples reads native values; the
// server does the swapping. Other formats, such as 24-bit ones, give nothing.
std::optional<Format> supported(pa_sample_format_t f) {
  switch (f) {
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
      return Format{SampleType::i16, PA_SAMPLE_S16NE};
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
      return Format{SampleType::i32, PA_SAMPLE_S32NE};
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
      return Format{SampleType::f32, PA_SAMPLE_FLOAT32NE};
    default:
      return std::nullopt;
  }
}

// One deadline covers all the steps, so a slow connection leaves less time for the queries and the
// stream.
util::Status open(pulse::Session& session, Sender<AudioChunk> chunks) {
  const auto deadline = std::chrono::steady_clock::now() + source_setup_limit;
  if (auto st = session.connect("Tolvik microphone", deadline); !st) return util::fail(unavailable(st.error()));
  auto server = session.server_info(deadline);
  if (!server) return util::fail(unavailable(server.error()));
  if (server->default_source.empty()) return util::fail(no_microphone);
  auto info = session.source_info(server->default_source, deadline);
  if (!info) return util::fail(unavailable(info.error()));
  // An empty result means the server no longer knows the source it just named as its default.
  if (!*info || (*info)->is_monitor) return util::fail(no_microphone);
  const pulse::SourceInfo& src = **info;

  const auto format = supported(src.spec.format);
  if (!format)
    return util::fail(fmt::format("Unsupported microphone sample format: {}",
                                  pa_sample_format_to_string(src.spec.format)));
  // Only the byte order may differ from the device's format; rate and channel count stay as they
  // are.
  pa_sample_spec spec = src.spec;
  spec.format = format->native;
  if (auto st = session.new_stream("Microphone", spec, src.channel_map); !st)
    return util::fail(fmt::format("Could not open microphone: {}", st.error()));

  const SampleType type = format->type;
  const auto channels = static_cast<std::uint16_t>(spec.channels);
  const std::uint32_t rate = spec.rate;
  // Runs on the event thread, where a send cannot block. The lambda owns the sending end, so
  // destroying it closes the chunk channel.
  auto on_read = [chunks = std::move(chunks), type, channels, rate](const void* data, std::size_t bytes) {
    chunks.send(AudioChunk{convert_samples(type, data, bytes), channels, rate});
  };
  // A stream that fails after starting is only logged; run_source goes on waiting for the stop
  // signal.
  auto on_fail = [](const std::string& error) {
    std::fputs(fmt::format("[tolvik] microphone stream error: {}\n", error).c_str(), stderr);
  };
  if (auto st = session.start_record(src.name, source_fragment_ms, std::move(on_read), on_fail, deadline); !st)
    return util::fail(fmt::format("Could not start microphone: {}", st.error()));
  return {};
}

}  // namespace

void mic_source(Sender<AudioChunk> chunks, Receiver<Stop> stop, Sender<util::Status> ready) {
  pulse::run_source(open, std::move(chunks), std::move(stop), std::move(ready));
}

}  // namespace audio
