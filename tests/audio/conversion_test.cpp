// Sample conversions and the system-audio handler's rules for the sample buffers it is given.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "audio/convert.hpp"
#include "audio/system_source.hpp"

using namespace audio::system;

namespace {

// Expected values are compared exactly: the integer scales are powers of two, so each quotient
// here has an exact float form.
TEST(ConvertSamples, IntegersAreScaledAndFloatsKept) {
  const std::int16_t s16[] = {-32768, 32767, 0, 16384};
  // Lengths are passed in bytes, not samples. 16-bit values are divided by 32768, so -32768
  // reaches exactly -1.0 while 32767 stays just below 1.0.
  EXPECT_EQ(audio::convert_samples(audio::SampleType::i16, s16, sizeof s16),
            (std::vector<float>{-1.0f, 32767.0f / 32768.0f, 0.0f, 0.5f}));
  // The 32-bit scale is 2^31, which turns 1 << 30 into 0.5.
  const std::int32_t s32[] = {INT32_MIN, 1 << 30};
  EXPECT_EQ(audio::convert_samples(audio::SampleType::i32, s32, sizeof s32), (std::vector<float>{-1.0f, 0.5f}));
  // -2.0 lies outside the nominal range and must come through unclamped.
  const float f32[] = {0.25f, -2.0f};
  EXPECT_EQ(audio::convert_samples(audio::SampleType::f32, f32, sizeof f32), (std::vector<float>{0.25f, -2.0f}));
  // A trailing partial sample is not read; unaligned memory is fine.
  unsigned char bytes[7] = {0, 0, 0, 0, 0x40, 0, 0};  // little-endian 0 and 16384 from offset 1
  // The five bytes from offset 1 hold two whole samples, 00 00 and 00 40, and one byte left over
  // that must not become a third.
  EXPECT_EQ(audio::convert_samples(audio::SampleType::i16, bytes + 1, 5), (std::vector<float>{0.0f, 0.5f}));
}

// Collects what one sample buffer turns into.
std::vector<audio::AudioChunk> handle(const SampleBuffer& b, OutputType type = OutputType::audio) {
  auto [tx, rx] = audio::channel<audio::AudioChunk>();
  {
    // The handler takes over the only sender, so leaving this scope closes the channel. Without
    // that, the receive loop below would wait forever after the last chunk.
    AudioHandler h(std::move(tx));
    h.did_output_sample_buffer(b, type);
  }
  std::vector<audio::AudioChunk> out;
  while (auto c = rx.recv()) out.push_back(std::move(*c));
  return out;
}

// Always supplies a buffer list, even if empty; a sample buffer whose list is absent has to be
// built directly.
SampleBuffer buffer(std::optional<FormatDescription> f, std::vector<AudioBuffer> list) {
  return SampleBuffer{f, std::move(list)};
}

TEST(AudioHandler, TurnsEachUsableSampleBufferIntoOneChunk) {
  // Unequal lengths show where mixing stops: 1000 samples of (0.5 - 0.25) / 2 = 0.125.
  std::vector<float> a(1024, 0.5f), b(1000, -0.25f);
  const float stereo[] = {0.1f, 0.2f, 0.3f, 0.4f};
  const std::int16_t s16[] = {-32768, 16384};
  // Used with a channel count of 0, which is expected to come out as 1.
  const std::int32_t s32[] = {1 << 30};
  // Two whole 24-bit samples, so the case is refused for its format and not for lack of data.
  const unsigned char s24[] = {1, 2, 3, 4, 5, 6};
  const double f64[] = {0.5};
  const FormatDescription float48{48000.0, true, 32};

  struct Case {
    const char* what;
    SampleBuffer in;
    OutputType type;
    // Either 0 or 1; at 0 the three expectations after it are not checked.
    std::size_t chunks;
    std::vector<float> samples;
    std::uint16_t channels;
    std::uint32_t rate;
  };
  const std::vector<Case> cases{
      {"two mono buffers are averaged over the shorter",
       buffer(float48, {{1, a.data(), a.size() * 4}, {1, b.data(), b.size() * 4}}), OutputType::audio, 1,
       std::vector<float>(1000, 0.125f), 1, 48000},
      {"one stereo buffer stays interleaved", buffer(float48, {{2, stereo, sizeof stereo}}), OutputType::audio, 1,
       {0.1f, 0.2f, 0.3f, 0.4f}, 2, 48000},
      {"no rate means 48 kHz", buffer(FormatDescription{std::nullopt, true, 32}, {{2, stereo, 8}}),
       OutputType::audio, 1, {0.1f, 0.2f}, 2, 48000},
      {"the rate's whole part", buffer(FormatDescription{44100.9, true, 32}, {{1, stereo, 4}}), OutputType::audio, 1,
       {0.1f}, 1, 44100},
      {"16-bit integers", buffer(FormatDescription{16000.0, false, 16}, {{1, s16, sizeof s16}}), OutputType::audio,
       1, {-1.0f, 0.5f}, 1, 16000},
      {"no flags mean 32-bit integers", buffer(FormatDescription{}, {{0, s32, sizeof s32}}), OutputType::audio, 1,
       {0.5f}, 1, 48000},
      {"24-bit integers give nothing", buffer(FormatDescription{48000.0, false, 24}, {{1, s24, sizeof s24}}),
       OutputType::audio, 0, {}, 0, 0},
      {"64-bit floats give nothing", buffer(FormatDescription{48000.0, true, 64}, {{1, f64, sizeof f64}}),
       OutputType::audio, 0, {}, 0, 0},
      {"no format description", buffer(std::nullopt, {{2, stereo, sizeof stereo}}), OutputType::audio, 0, {}, 0, 0},
      {"no audio buffers", buffer(float48, {}), OutputType::audio, 0, {}, 0, 0},
      {"an empty buffer", buffer(float48, {{2, stereo, 0}}), OutputType::audio, 0, {}, 0, 0},
      {"video frames are not audio", buffer(float48, {{2, stereo, sizeof stereo}}), OutputType::screen, 0, {}, 0, 0},
  };
  for (const auto& c : cases) {
    const auto out = handle(c.in, c.type);
    // Must stop the test on a mismatch, since out[0] is read below.
    ASSERT_EQ(out.size(), c.chunks) << c.what;
    if (!c.chunks) continue;
    EXPECT_EQ(out[0].samples, c.samples) << c.what;
    EXPECT_EQ(out[0].channels, c.channels) << c.what;
    EXPECT_EQ(out[0].sample_rate, c.rate) << c.what;
  }
  // An absent list is distinct from the empty one in the table, and gives no chunk either.
  SampleBuffer unreadable{float48, std::nullopt};
  EXPECT_TRUE(handle(unreadable).empty());
}

}  // namespace
