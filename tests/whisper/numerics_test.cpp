// The engine's features, encoder output, logits and greedy tokens against the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "reference.hpp"
#include "support/temp_dir.hpp"
#include "synth.hpp"
#include "whisper/internal.hpp"

namespace {

// Largest element-wise gap between the engine's flat row-major array and the reference's nested
// rows. Element (i, j) is a[i * cols + j]; b needs at least one row, since the width is taken from
// the first.
double max_abs_diff(const std::vector<float>& a, const ref::Mat& b) {
  const size_t cols = b[0].size();
  EXPECT_EQ(a.size(), b.size() * cols);
  double d = 0;
  for (size_t i = 0; i < b.size(); ++i)
    for (size_t j = 0; j < cols; ++j) d = std::max(d, std::abs(double(a[i * cols + j]) - b[i][j]));
  return d;
}

// Gives the magnitude that turns a fixed tolerance into a relative one; an all-zero matrix yields
// 0, which callers raise to 1.
double max_abs(const ref::Mat& b) {
  double d = 0;
  for (const auto& r : b)
    for (double v : r) d = std::max(d, std::abs(v));
  return d;
}

struct Case {
  const char* fixture;
  int ftype;
  int threads;
};

class Numerics : public ::testing::TestWithParam<Case> {};

// Both sides load the same file with their own readers and are compared after each stage, so the
// first failing check points to the stage that went wrong.
TEST_P(Numerics, EngineAgreesWithReference) {
  const Case c = GetParam();
  testsupport::TempDir dir;
  synth::Shape shape;
  shape.ftype = c.ftype;
  const auto path = dir / "model.bin";
  testsupport::write_file(path, synth::build_model(c.fixture, shape));

  auto ctx = whisper::load_context(path.string());
  ASSERT_TRUE(ctx) << ctx.error();
  const whisper::Model& m = ctx->model();
  const ref::Model rm = ref::load(path.string());
  whisper::Pool pool(c.threads);

  // 29 s of audio: odd length, so the last frame is partial.
  const auto audio = synth::test_audio(16000 * 29 + 817, 3);
  const whisper::Mel mel = whisper::log_mel(audio.data(), audio.size(), m);
  const ref::Mat rmel = ref::log_mel(rm, audio);
  // For 464817 samples both must give (464817 + 480000) / 160 = 5905 frames, the excess being
  // dropped.
  ASSERT_EQ(size_t(mel.n_frames), rmel.size());
  // An absolute limit is enough here, because the features are clamped to a range at most 2 wide.
  EXPECT_LT(max_abs_diff(mel.data, rmel), 1e-5);

  // A later window too, after the first: the encoder's scratch memory then holds the first
  // window's values, none of which may leak into the second's zero padding.
  const ref::Mat renc = ref::encode(rm, rmel, 0);
  const auto enc = whisper::encode(m, mel, 0, pool);
  // The tolerance grows with the output: a largest value of 20 allows 2e-3, while anything below 1
  // is held to 1e-4.
  EXPECT_LT(max_abs_diff(enc, renc), 1e-4 * std::max(1.0, max_abs(renc)));
  const ref::Mat rlater = ref::encode(rm, rmel, 1234);
  EXPECT_LT(max_abs_diff(whisper::encode(m, mel, 1234, pool), rlater), 1e-4 * std::max(1.0, max_abs(rlater)));

  whisper::DecoderCache cache;
  cache.init(m);
  // Cross-attention is filled from the window at frame 0, not the later one, to match the renc
  // passed to ref::cross below.
  whisper::set_cross(m, enc, cache, pool);
  const ref::Cross rc = ref::cross(rm, renc);
  std::vector<int> prompt = {m.ids.sot};
  if (m.ids.multilingual) prompt = {m.ids.sot, m.ids.language_token(2), m.ids.transcribe};
  // Asks for one row, at the index of the last prompt token, which is the position ref::logits
  // reports.
  const auto rows = whisper::decode(m, cache, prompt.data(), int(prompt.size()), 0, {int(prompt.size()) - 1}, pool);
  const auto rl = ref::logits(rm, rc, prompt);
  double d = 0, scale = 0;
  for (size_t i = 0; i < rl.size(); ++i) {
    d = std::max(d, std::abs(double(rows[0][i]) - rl[i]));
    scale = std::max(scale, std::abs(rl[i]));
  }
  EXPECT_LT(d, 1e-4 * std::max(1.0, scale));

  // Frames that hold real audio, without the padding: 1 + (464817 - 200) / 160 = 2904.
  const int end = 1 + (int(audio.size()) - 200) / 160;
  std::mt19937 rng(0);
  const auto a = whisper::run_attempt(m, cache, pool, rng, prompt, 0, 0, end, 0.0f, true);
  const auto rt = ref::greedy(rm, rc, prompt, 0, end, 40);
  // The reference stops after 40 tokens because it recomputes the whole sequence at each step, so
  // the engine's run is cut to the same length. If either ends sooner, the lengths differ and the
  // comparison fails.
  EXPECT_EQ(std::vector<int>(a.tokens.begin(), a.tokens.begin() + long(std::min<size_t>(40, a.tokens.size()))), rt);
  // The compared run holds text and timestamps, so the pairing rules took part.
  const auto is_ts = [&](int t) { return t >= m.ids.timestamp_begin; };
  EXPECT_TRUE(std::any_of(rt.begin(), rt.end(), is_ts));
  EXPECT_TRUE(std::any_of(rt.begin(), rt.end(), [&](int t) { return t < m.ids.eot; }));
}

// Two file types and three thread counts are covered without running every combination.
INSTANTIATE_TEST_SUITE_P(Models, Numerics,
                         ::testing::Values(Case{"header-only-tiny.en.bin", 1, 4}, Case{"header-only-tiny.en.bin", 0, 1},
                                           Case{"header-only-tiny.bin", 1, 3}));

}  // namespace
