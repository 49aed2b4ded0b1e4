// The signal chain on synthetic signals: down-mixing, resampling, segmentation.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/downmix.hpp"
#include "audio/resampler.hpp"
#include "audio/segmenter.hpp"
#include "signals.hpp"

using audiotest::append;
using audiotest::frames;

namespace {

struct DownmixCase {
  std::vector<float> in;
  std::size_t channels;
  std::vector<float> out;
};

// Zero channels behave like one and copy the input. With two channels, 1 to 5 gives (1 + 2) / 2
// and (3 + 4) / 2, while two samples of a four-channel stream make no frame at all. The means are
// exact in binary, so plain equality works.
TEST(Downmix, MeansWholeFramesAndCopiesMono) {
  const std::vector<float> five{1, 2, 3, 4, 5};
  const std::vector<DownmixCase> cases{
      {five, 0, five},
      {five, 1, five},
      {five, 2, {1.5f, 3.5f}},            // the trailing sample is dropped
      {{1, 2, 3, 4, 5, 6, 7}, 3, {2, 5}},  // so is an incomplete frame
      {{1, -1}, 4, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(audio::downmix(c.in, c.channels), c.out) << "channels " << c.channels;
}

// Each value equals its index, so an output reveals which inputs were averaged.
std::vector<float> ramp(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i);
  return v;
}

// 48000 / 16000 = 3, so output k is the mean of 3k, 3k + 1 and 3k + 2, which is 3k + 1. As 480
// divides by 3, nothing is left pending.
TEST(Resampler, FortyEightKilohertzAveragesThreeInputs) {
  audio::Resampler r(48000);
  const auto out = r.process(ramp(480));
  ASSERT_EQ(out.size(), 160u);
  for (std::size_t k = 0; k < out.size(); ++k) ASSERT_FLOAT_EQ(out[k], 3.0f * k + 1.0f) << k;
  EXPECT_TRUE(r.pending.empty());
  EXPECT_EQ(r.position, 0.0);
}

TEST(Resampler, SixteenKilohertzPassesThrough) {
  audio::Resampler r(16000);
  const auto in = ramp(1001);
  EXPECT_EQ(r.process(in), in);
  EXPECT_TRUE(r.pending.empty());
}

// The ratio is 0.5, so the position moves half an input per output and each input is used twice.
TEST(Resampler, LowerRatesRepeatSamples) {
  audio::Resampler r(8000);
  EXPECT_EQ(r.process({1, 2, 3}), (std::vector<float>{1, 1, 2, 2, 3, 3}));
  audio::Resampler zero(0);  // a rate of 0 counts as 1 Hz: every input is repeated 16000 times
  EXPECT_EQ(zero.process({0.5f}).size(), 16000u);
}

// Whatever the chunk sizes, the fractional position carries over: the same number of outputs
// as one call over the whole input, with the same values.
TEST(Resampler, ChunkSizesDoNotChangeTheOutput) {
  // The length does not divide evenly at these rates: at 44100 it makes 100003 / 2.75625, just
  // over 36282 outputs, and the rest must not become another one.
  const std::size_t n = 100003;
  for (std::uint32_t rate : {44100u, 22050u, 48000u, 96000u, 11025u}) {
    const auto in = audiotest::sine(50, rate, n);
    audio::Resampler whole(rate);
    const auto expected = whole.process(in);
    EXPECT_EQ(expected.size(), static_cast<std::size_t>(std::floor(n / (rate / 16000.0)))) << rate;

    audio::Resampler pieces(rate);
    std::vector<float> got;
    // Chunks of 1 are shorter than the 2.75625 inputs an output takes at 44100, so input has to be
    // held over between calls.
    const std::size_t sizes[] = {1, 7, 441, 1000, 3};
    for (std::size_t at = 0, i = 0; at < n; ++i) {
      const std::size_t len = std::min(sizes[i % 5], n - at);
      append(got, pieces.process(std::vector<float>(in.begin() + at, in.begin() + at + len)));
      at += len;
      // Whole inputs already passed are dropped, leaving only the fraction to carry over.
      ASSERT_LT(pieces.position, 1.0);
    }
    // Must stop the test on a mismatch, as the loop below indexes both vectors by the same k.
    ASSERT_EQ(got.size(), expected.size()) << rate;
    for (std::size_t k = 0; k < got.size(); ++k) ASSERT_NEAR(got[k], expected[k], 0.02) << rate << " at " << k;
  }
}

// Output 1 spans positions 2.75625 to 5.5125, and each input it touches counts in full, so the
// mean is 14 / 4 = 3.5.
TEST(Resampler, FortyFourPointOneKilohertzTakesTwoPointSevenFiveInputsPerOutput) {
  audio::Resampler r(44100);
  EXPECT_DOUBLE_EQ(r.ratio, 2.75625);
  // 441 inputs are exactly 160 outputs; the window of output 1 is inputs 2..5 (position 2.75625).
  auto out = r.process(ramp(450));
  ASSERT_GE(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[0], 1.0f);             // mean of 0, 1, 2
  EXPECT_FLOAT_EQ(out[1], (2 + 3 + 4 + 5) / 4.0f);
  EXPECT_EQ(out.size(), 163u);  // floor(450 / 2.75625)
}

std::vector<audio::Utterance> run(audio::Segmenter& s, const std::vector<float>& in) { return s.push(in); }

// Quiet lead-in, a voiced burst, quiet tail: which bursts are kept and where they start and end.
TEST(Segmenter, KeepsBurstsOfEightVoicedFramesWithPreRollAndTheQuietThatEndedThem) {
  struct Case {
    std::size_t quiet_before, voiced;
    std::size_t kept;
    std::uint64_t start_ms;
    std::size_t samples;
  };
  // A frame is 480 samples or 30 ms, and 23 quiet frames end a burst. In the second row, 10 quiet
  // frames put the burst at 300 ms and the 3360 samples of pre-roll pull the start back to 90 ms.
  // The third row has just 1440 samples before the burst, so it starts at 0.
  const std::vector<Case> cases{
      {10, 7, 0, 0, 0},                                // too short: discarded
      {10, 8, 1, 300 - 210, 3360 + (8 + 23) * 480},    // 210 ms of pre-roll
      {3, 8, 1, 0, 3 * 480 + (8 + 23) * 480},          // only what was heard before
      {0, 30, 1, 0, (30 + 23) * 480},
  };
  for (const auto& c : cases) {
    audio::Segmenter s;
    std::vector<float> in = frames(0.0f, c.quiet_before);
    append(in, frames(0.1f, c.voiced));
    append(in, frames(0.0f, 40));
    const auto out = run(s, in);
    ASSERT_EQ(out.size(), c.kept) << c.quiet_before << "/" << c.voiced;
    EXPECT_FALSE(s.in_speech);
    EXPECT_EQ(s.pre_roll.size, 3360u);  // refilled by the 17 quiet frames after the end
    if (!c.kept) continue;
    EXPECT_EQ(out[0].start_ms, c.start_ms);
    EXPECT_EQ(out[0].samples.size(), c.samples);
    // At 16 kHz a millisecond is 16 samples: 18240 samples from 90 ms end at 1230 ms.
    EXPECT_EQ(out[0].end_ms, c.start_ms + c.samples / 16);
  }
}

TEST(Segmenter, PreRollHoldsTheNewestQuietSamplesInOrder) {
  std::vector<float> quiet(20 * 480);
  // The alternating sign keeps the mean near zero and the growing size makes each sample distinct,
  // so a wrong order or offset shows up. The level stays below 0.0002, well within quiet.
  for (std::size_t i = 0; i < quiet.size(); ++i) quiet[i] = (i % 2 ? -1.0f : 1.0f) * (1e-4f + 1e-8f * i);
  auto in = quiet;
  append(in, frames(0.1f, 8));
  append(in, frames(0.0f, 23));
  audio::Segmenter s;
  std::vector<audio::Utterance> out;
  // Pieces of 1000 samples do not line up with the 480-sample frames, so frames are put together
  // across calls.
  for (std::size_t at = 0; at < in.size(); at += 1000) {
    for (auto& u : s.push(std::vector<float>(in.begin() + at, in.begin() + std::min(at + 1000, in.size()))))
      out.push_back(std::move(u));
  }
  ASSERT_EQ(out.size(), 1u);
  // (9600 - 3360) / 16 = 390 ms.
  EXPECT_EQ(out[0].start_ms, (20 * 480 - 3360) / 16u);
  const std::vector<float> head(out[0].samples.begin(), out[0].samples.begin() + 3360);
  EXPECT_EQ(head, std::vector<float>(quiet.end() - 3360, quiet.end()));
  EXPECT_EQ(out[0].samples[3360], 0.1f);
}

TEST(Segmenter, SilenceNeverMakesAnUtteranceAndTheNoiseFloorStopsAtItsCap) {
  audio::Segmenter s;
  // Each frame sits just under the threshold, so the floor creeps up as far as it may go.
  for (int i = 0; i < 400; ++i) {
    // The limit of 0.12 is 2.4 times the cap of 0.05, so the level stays at the same ratio once
    // the floor has stopped rising.
    const float level = std::min(2.4f * s.noise_floor, 0.12f);
    ASSERT_TRUE(s.push(frames(level, 1)).empty()) << "frame " << i;
    ASSERT_LE(s.noise_floor, 0.05f);
  }
  EXPECT_FLOAT_EQ(s.noise_floor, 0.05f);
  EXPECT_FALSE(s.in_speech);
  // With the floor at its cap, 0.12 is background, 0.13 is speech.
  EXPECT_TRUE(s.push(frames(0.12f, 1)).empty());
  EXPECT_FALSE(s.in_speech);
  // 0.13 is 2.6 times the floor, against 2.4 for the frame before. The speech frame must leave the
  // floor unchanged.
  s.push(frames(0.13f, 1));
  EXPECT_TRUE(s.in_speech);
  EXPECT_FLOAT_EQ(s.noise_floor, 0.05f);
}

// 467 frames are 14010 ms, so the pieces start at 0, 14010 and 28020 with no gap or overlap. The
// cut does not end speech: the last 10 frames are already in the next utterance.
TEST(Segmenter, ContinuousSpeechIsCutEvery467Frames) {
  audio::Segmenter s;
  const auto out = run(s, frames(0.2f, 467 * 3 + 10));
  ASSERT_EQ(out.size(), 3u);
  std::uint64_t expected_start = 0;
  for (const auto& u : out) {
    EXPECT_EQ(u.samples.size(), 467u * 480u);
    EXPECT_EQ(u.start_ms, expected_start);
    EXPECT_EQ(u.end_ms, u.start_ms + 467 * 30);
    expected_start = u.end_ms;
  }
  EXPECT_TRUE(s.in_speech);
  EXPECT_EQ(s.utterance.size(), 10u * 480u);
}

TEST(Segmenter, ChunkBoundariesDoNotMatter) {
  std::vector<float> in = frames(0.001f, 20);
  // 16000 samples are 33 1/3 frames, so this burst ends inside a frame and the second one starts
  // inside a frame too.
  append(in, audiotest::sine(300, 16000, 16000, 0.3f));
  append(in, frames(0.001f, 30));
  append(in, audiotest::sine(500, 16000, 9000, 0.3f));
  append(in, frames(0.0f, 30));

  audio::Segmenter whole;
  const auto expected = whole.push(in);
  ASSERT_EQ(expected.size(), 2u);
  // 479 and 481 sit either side of the frame length, so the chunk edge drifts through the frame by
  // one sample per call.
  for (std::size_t size : {1u, 479u, 481u, 1000u}) {
    audio::Segmenter s;
    std::vector<audio::Utterance> got;
    for (std::size_t at = 0; at < in.size(); at += size) {
      std::vector<float> piece(in.begin() + at, in.begin() + std::min(at + size, in.size()));
      for (auto& u : s.push(piece)) got.push_back(std::move(u));
      ASSERT_LT(s.pending.size(), 480u);
    }
    ASSERT_EQ(got.size(), expected.size()) << size;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].start_ms, expected[i].start_ms);
      EXPECT_EQ(got[i].end_ms, expected[i].end_ms);
      EXPECT_EQ(got[i].samples, expected[i].samples);
    }
  }
}

// A square wave of 0.25 has an RMS of exactly 0.25. The second push brings the one sample that
// completes the frame.
TEST(Segmenter, LastLevelIsTheRmsOfTheNewestFrame) {
  audio::Segmenter s;
  s.push(audiotest::square(0.25f, 479));
  EXPECT_EQ(s.last_level, 0.0f);  // no whole frame yet
  s.push(audiotest::square(0.25f, 1));
  EXPECT_FLOAT_EQ(s.last_level, 0.25f);
  s.push(frames(0.5f, 2));
  EXPECT_FLOAT_EQ(s.last_level, 0.5f);
}

TEST(Segmenter, FlushKeepsOnlyLongEnoughSpeech) {
  // 7 and 8 voiced frames lie on either side of the minimum length. The 5 quiet frames after them
  // are too few to end the burst, so push returns nothing and flush has to decide.
  for (std::size_t voiced : {7u, 8u}) {
    audio::Segmenter s;
    auto in = frames(0.0f, 10);
    append(in, frames(0.1f, voiced));
    append(in, frames(0.0f, 5));
    EXPECT_TRUE(s.push(in).empty());
    const auto u = s.flush();
    EXPECT_EQ(u.has_value(), voiced == 8) << voiced;
    if (u) {
      // 10 * 30 - 210 = 90. The trailing quiet is kept, so the end is at 23 * 30 = 690 ms.
      EXPECT_EQ(u->start_ms, 90u);
      EXPECT_EQ(u->end_ms, (10 + 8 + 5) * 30u);
    }
    EXPECT_FALSE(s.in_speech);
    // The first flush resets the state whether or not it returned speech, so a second one finds
    // nothing.
    EXPECT_FALSE(s.flush().has_value());
  }
}

}  // namespace
