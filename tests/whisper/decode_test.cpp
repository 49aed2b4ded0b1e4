// Token filters, segments of kept tokens, and whole recognitions on small random models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "support/temp_dir.hpp"
#include "synth.hpp"
#include "whisper/internal.hpp"

namespace {

using whisper::SpecialIds;

const SpecialIds kEn = SpecialIds::for_vocab(51864);
const SpecialIds kMulti = SpecialIds::for_vocab(51865);

bool allowed(const std::vector<float>& lp, int id) { return lp[size_t(id)] != -INFINITY; }

TEST(Filters, SpecialIdsOfBothVocabularies) {
  EXPECT_EQ(kEn.eot, 50256);
  EXPECT_EQ(kEn.sot, 50257);
  EXPECT_EQ(kEn.timestamp_begin, 50363);
  EXPECT_EQ(kEn.timestamp_begin + 1500, kEn.n_vocab - 1);
  EXPECT_EQ(kMulti.eot, 50257);
  EXPECT_EQ(kMulti.language_token(whisper::language_index("en")), 50259);
  EXPECT_EQ(kMulti.no_timestamps, 50363);
  EXPECT_EQ(kMulti.timestamp_begin + 1500, kMulti.n_vocab - 1);
  EXPECT_EQ(std::string(whisper::language_code(whisper::language_index("haw"))), "haw");
  EXPECT_EQ(whisper::language_index("xx"), -1);
}

TEST(Filters, SuppressionRulesByHistory) {
  for (const SpecialIds& ids : {kEn, kMulti}) {
    const int beg = ids.timestamp_begin, V = ids.n_vocab;
    const std::vector<float> flat(size_t(V), 0.0f);
    // Text far likelier than any timestamp, so the timestamp-mass rule stays out of the way.
    std::vector<float> texty = flat;
    for (int i = 0; i < ids.eot; ++i) texty[size_t(i)] = 12.0f;
    texty[size_t(ids.eot)] = 12.0f;

    // Never: sot, no-speech, no-timestamps, solm, translate, transcribe, prev, languages.
    for (const auto& sampled : std::vector<std::vector<int>>{{}, {100}, {beg, 100}}) {
      const auto lp = whisper::filtered_logprobs(ids, texty, sampled, 0.0f, true);
      for (int id = ids.sot; id < beg; ++id) EXPECT_FALSE(allowed(lp, id)) << id;
    }

    // First step: no end of text or blank (with suppress blank), no timestamp past 1.0 s.
    auto lp = whisper::filtered_logprobs(ids, texty, {}, 0.0f, true);
    EXPECT_FALSE(allowed(lp, ids.eot));
    EXPECT_FALSE(allowed(lp, 220));
    EXPECT_TRUE(allowed(lp, 221));
    EXPECT_TRUE(allowed(lp, beg + 50));
    EXPECT_FALSE(allowed(lp, beg + 51));
    lp = whisper::filtered_logprobs(ids, texty, {}, 0.0f, false);
    EXPECT_TRUE(allowed(lp, ids.eot));
    EXPECT_TRUE(allowed(lp, 220));

    // After "text, timestamp": only timestamps (not earlier ones) or the end.
    lp = whisper::filtered_logprobs(ids, texty, {beg + 4, 100, beg + 20}, 0.0f, true);
    EXPECT_FALSE(allowed(lp, 100));
    EXPECT_FALSE(allowed(lp, 0));
    EXPECT_TRUE(allowed(lp, ids.eot));
    EXPECT_FALSE(allowed(lp, beg + 19));
    EXPECT_TRUE(allowed(lp, beg + 20));
    EXPECT_TRUE(allowed(lp, beg + 1500));

    // After "timestamp, timestamp" or a lone first timestamp: no timestamp at all.
    for (const auto& sampled : std::vector<std::vector<int>>{{beg + 2, 5, beg + 9, beg + 9}, {beg}}) {
      lp = whisper::filtered_logprobs(ids, texty, sampled, 0.0f, true);
      for (int id : {beg, beg + 9, beg + 10, beg + 1500}) EXPECT_FALSE(allowed(lp, id)) << id;
      EXPECT_TRUE(allowed(lp, 5));
      EXPECT_TRUE(allowed(lp, ids.eot));
    }

    // Time never goes back once it has moved past 0.00.
    lp = whisper::filtered_logprobs(ids, flat, {beg + 30, 7, 8}, 0.0f, true);
    EXPECT_FALSE(allowed(lp, beg + 29));
    EXPECT_TRUE(allowed(lp, beg + 30));
    lp = whisper::filtered_logprobs(ids, flat, {beg, 7, 8}, 0.0f, true);
    EXPECT_TRUE(allowed(lp, beg));
  }
}

TEST(Filters, TimestampMassAndTemperature) {
  const SpecialIds& ids = kEn;
  const int beg = ids.timestamp_begin;
  // One text token at 3; the 51 first-step timestamps at 0 each hold more together (log 51 > 3).
  std::vector<float> logits(size_t(ids.n_vocab), -30.0f);
  logits[42] = 3.0f;
  for (int t = beg; t <= beg + 50; ++t) logits[size_t(t)] = 0.0f;
  auto lp = whisper::filtered_logprobs(ids, logits, {}, 0.0f, true);
  EXPECT_FALSE(allowed(lp, 42));
  EXPECT_EQ(whisper::arg_max(lp, 0, ids.n_vocab), beg);  // ties: the lowest id
  // The timestamp log-probabilities are not renormalised after the text is dropped.
  double sum = 0;
  for (int t = beg; t <= beg + 50; ++t) sum += std::exp(double(lp[size_t(t)]));
  EXPECT_LT(sum, 0.99);

  logits[42] = 4.5f;  // now the text token beats the timestamps' total (log 51 ≈ 3.93)
  lp = whisper::filtered_logprobs(ids, logits, {}, 0.0f, true);
  EXPECT_EQ(whisper::arg_max(lp, 0, ids.n_vocab), 42);

  // A temperature divides the logits before the log-softmax.
  std::vector<float> two(size_t(ids.n_vocab), -INFINITY);
  two[10] = 2.0f;
  two[11] = 1.0f;
  lp = whisper::filtered_logprobs(ids, two, {5}, 0.5f, true);
  EXPECT_NEAR(lp[10] - lp[11], 2.0, 1e-5);
  EXPECT_NEAR(std::exp(double(lp[10])) + std::exp(double(lp[11])), 1.0, 1e-5);
}

// A model with just enough vocabulary for segment texts.
whisper::Model text_model() {
  whisper::Model m;
  m.ids = SpecialIds::for_vocab(51864);
  m.vocab.assign(50257, "");
  m.vocab[1] = " Hello";
  m.vocab[2] = " world";
  m.vocab[3] = ".";
  m.vocab[4] = "\xC3";  // half of a two-byte character; joined with the next token it is valid
  m.vocab[5] = "\xA9";
  m.vocab[50256] = "<|endoftext|>";
  return m;
}

TEST(Segments, CutAtTimestamps) {
  const whisper::Model m = text_model();
  const int b = m.ids.timestamp_begin, eot = m.ids.eot;
  struct Seg {
    int64_t t0, t1;
    std::string text;
  };
  struct Case {
    const char* what;
    std::vector<int> kept;
    int first_tid, position, seek_delta;
    std::vector<Seg> expected;
  };
  const std::vector<Case> cases = {
      {"two timed segments", {b, 1, 2, b + 50, b + 50, 3, b + 80}, b, 1000, 160,
       {{1000, 1100, " Hello world"}, {1100, 1160, "."}}},
      {"run of timestamps: the last one starts the next", {b, 1, b + 10, b + 12, b + 14, 2, b + 30}, b, 0, 60,
       {{0, 20, " Hello"}, {28, 60, " world"}}},
      {"no leading timestamp: the likeliest one of the first step", {1, 2, b + 40}, b + 3, 300, 80,
       {{306, 380, " Hello world"}}},
      {"text after the last cut ends at the window's advance", {b + 2, 1, b + 20, b + 20, 2, 3}, b, 0, 64,
       {{4, 40, " Hello"}, {40, 64, " world."}}},
      {"end of text adds nothing", {b, 1, eot}, b, 0, 3000, {{0, 3000, " Hello"}}},
      {"bytes are joined unchanged", {b, 4, 5, b + 5}, b, 0, 10, {{0, 10, "\xC3\xA9"}}},
      {"no text, no segment", {b, b + 10, eot}, b, 0, 3000, {}},
  };
  for (const auto& c : cases) {
    const auto segs = whisper::make_segments(m, c.kept, c.first_tid, c.position, c.seek_delta);
    ASSERT_EQ(segs.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < segs.size(); ++i) {
      EXPECT_EQ(segs[i].t0, c.expected[i].t0) << c.what << " #" << i;
      EXPECT_EQ(segs[i].t1, c.expected[i].t1) << c.what << " #" << i;
      EXPECT_EQ(segs[i].text, c.expected[i].text) << c.what << " #" << i;
    }
  }
}

class Recognition : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir();
    synth::Shape s;
    s.enc_layers = 1;
    s.dec_layers = 1;
    s.text_ctx = 96;  // at most 95 steps per attempt keeps the tests quick
    testsupport::write_file(*dir_ / "en.bin", synth::build_model("header-only-tiny.en.bin", s));
    testsupport::write_file(*dir_ / "multi.bin", synth::build_model("header-only-tiny.bin", s));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string path(const char* name) { return (*dir_ / name).string(); }
  static inline testsupport::TempDir* dir_ = nullptr;
};

TEST_F(Recognition, SegmentsAreConsistentAndRepeatable) {
  auto ctx = whisper::load_context(path("en.bin"));
  ASSERT_TRUE(ctx) << ctx.error();
  auto state = whisper::make_state(*ctx);
  ASSERT_TRUE(state) << state.error();
  const auto audio = synth::test_audio(16000 * 40, 11);  // two windows at least
  whisper::FullParams p;
  p.n_threads = 3;
  ASSERT_TRUE(whisper::full(*state, p, audio.data(), audio.size()));
  const auto first = whisper::segments(*state);
  ASSERT_GT(first.size(), 0u);
  const whisper::Model& m = ctx->model();
  int64_t last_t0 = -1;
  for (int i = 0; i < whisper::n_segments(*state); ++i) {
    const auto& seg = first[size_t(i)];
    std::string text;
    for (int t : seg.tokens) text += m.token_text(t);
    EXPECT_EQ(whisper::segment_text(*state, i), text);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(whisper::n_tokens(*state, i), int(seg.tokens.size()));
    EXPECT_LE(seg.t0, seg.t1);
    EXPECT_GE(seg.t0, last_t0);
    last_t0 = seg.t0;
  }
  EXPECT_EQ(whisper::language(*state), "en");

  // A fresh state gives the same segments for the same samples, with other thread counts too.
  auto again = whisper::make_state(*ctx);
  ASSERT_TRUE(again);
  p.n_threads = 1;
  ASSERT_TRUE(whisper::full(*again, p, audio.data(), audio.size()));
  ASSERT_EQ(whisper::segments(*again).size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(whisper::segments(*again)[i].tokens, first[i].tokens);
    EXPECT_EQ(whisper::segments(*again)[i].t0, first[i].t0);
  }
}

TEST_F(Recognition, TooLittleAudioGivesNoText) {
  auto ctx = whisper::load_context(path("en.bin"));
  ASSERT_TRUE(ctx) << ctx.error();
  auto state = whisper::make_state(*ctx);
  ASSERT_TRUE(state);
  whisper::FullParams p;
  const auto audio = synth::test_audio(16000 * 3, 5);
  ASSERT_TRUE(whisper::full(*state, p, audio.data(), audio.size()));
  // Fewer than 10 frames of audio: nothing to recognise, and the old segments are gone.
  for (size_t n : {size_t(0), size_t(150), size_t(1799)}) {
    ASSERT_TRUE(whisper::full(*state, p, audio.data(), n)) << n;
    EXPECT_EQ(whisper::n_segments(*state), 0) << n;
  }
}

TEST_F(Recognition, LanguageIsDetectedOrChecked) {
  auto ctx = whisper::load_context(path("multi.bin"));
  ASSERT_TRUE(ctx) << ctx.error();
  EXPECT_TRUE(ctx->multilingual());
  auto state = whisper::make_state(*ctx);
  ASSERT_TRUE(state);
  const auto audio = synth::test_audio(16000 * 2, 9);
  const whisper::Model& m = ctx->model();

  // Detection: the language token with the largest raw logit after sot, on the first window.
  whisper::Pool pool(2);
  const auto mel = whisper::log_mel(audio.data(), audio.size(), m);
  whisper::DecoderCache cache;
  cache.init(m);
  whisper::set_cross(m, whisper::encode(m, mel, 0, pool), cache, pool);
  const int sot = m.ids.sot;
  const auto logits = whisper::decode(m, cache, &sot, 1, 0, {0}, pool)[0];
  const int best = whisper::arg_max(logits, m.ids.language_token(0), m.ids.language_token(99));
  const std::string expected = whisper::language_code(best - m.ids.language_token(0));

  for (const char* setting : {"", "auto"}) {
    whisper::FullParams p;
    p.language = setting;
    ASSERT_TRUE(whisper::full(*state, p, audio.data(), audio.size()));
    EXPECT_EQ(whisper::language(*state), expected) << setting;
  }
  whisper::FullParams p;
  p.language = "de";
  ASSERT_TRUE(whisper::full(*state, p, audio.data(), audio.size()));
  EXPECT_EQ(whisper::language(*state), "de");

  p.language = "xx";
  auto bad = whisper::full(*state, p, audio.data(), audio.size());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "unknown language 'xx'");
}

TEST_F(Recognition, StateKeepsTheModelAfterTheContextIsGone) {
  std::optional<whisper::State> state;
  {
    auto ctx = whisper::load_context(path("en.bin"));
    ASSERT_TRUE(ctx) << ctx.error();
    auto s = whisper::make_state(*ctx);
    ASSERT_TRUE(s);
    state.emplace(std::move(*s));
  }
  const auto audio = synth::test_audio(16000 * 2, 4);
  whisper::FullParams p;
  p.n_threads = 1;
  EXPECT_TRUE(whisper::full(*state, p, audio.data(), audio.size()));
}

// Models whose logits are the same fixed vector at every step (synth::fix_logits): the tokens
// they sample follow from the filters alone, so each shows one rule of the window loop.
constexpr int kH = 289;  // " h"

struct Fixed {
  std::vector<whisper::Segment> segments;
  std::vector<int> history;
};

Fixed recognise_fixed(const std::vector<std::pair<int, float>>& logits, size_t n_samples, int text_ctx = 96) {
  synth::Shape s;
  s.state = 8;
  s.enc_layers = 1;
  s.dec_layers = 1;
  s.text_ctx = text_ctx;
  s.shuffle = false;
  synth::Parts parts = synth::build_parts("header-only-tiny.en.bin", s);
  synth::fix_logits(parts, logits);
  testsupport::TempDir dir;
  testsupport::write_file(dir / "m.bin", parts.bytes());
  auto ctx = whisper::load_context((dir / "m.bin").string());
  EXPECT_TRUE(ctx) << ctx.error();
  if (!ctx) return {};
  auto state = whisper::make_state(*ctx);
  EXPECT_TRUE(state);
  if (!state) return {};
  const auto audio = synth::test_audio(n_samples, 2);
  whisper::FullParams p;
  p.n_threads = 2;
  EXPECT_TRUE(whisper::full(*state, p, audio.data(), audio.size()));
  return {whisper::segments(*state), state->data().history};
}

// Samples that make `frames` frames of audio.
size_t samples_for(int frames) { return 200 + size_t(frames - 1) * 160; }

TEST(NoSpeech, LikelyNoSpeechWithPoorTextGivesNoText) {
  // With flat logits every attempt scores about log(1/50000) per token, far below -1. What
  // decides is the no-speech probability at sot: exp(12) / (exp(12) + 51863) ≈ 0.76, or ≈ 0.
  const SpecialIds ids = kEn;
  struct Case {
    float logit;
    bool text;
  };
  for (const Case c : {Case{12.0f, false}, Case{0.0f, true}})
    EXPECT_EQ(recognise_fixed({{ids.no_speech, c.logit}}, 16000 * 4).segments.size() > 0, c.text) << c.logit;
}

TEST(WindowLoop, LoopingWindowGivesAtMostOneWindowOfText) {
  // " h" and the timestamp 0.10 s take turns: ts h ts ts h ts ..., never ending, two ids in
  // the last 32 tokens, so every attempt fails. A failed attempt has no score: with speech
  // unlikely the window is silence; else the last attempt's tokens are the window's text, and
  // the window covers its whole 30 s, not the 0.10 s of its last timestamp.
  const int b = kEn.timestamp_begin;
  struct Case {
    float no_speech;
    size_t texts;  // " h" tokens in all segments
  };
  for (const Case c : {Case{40.0f, 0}, Case{0.0f, 32}}) {
    const auto r = recognise_fixed({{kH, 30.0f}, {b + 5, 32.0f}, {kEn.no_speech, c.no_speech}}, 16000 * 28 / 10);
    size_t texts = 0;
    for (const auto& seg : r.segments)
      for (int t : seg.tokens) texts += t == kH;
    EXPECT_EQ(texts, c.texts) << c.no_speech;
    if (!r.segments.empty()) {
      EXPECT_EQ(r.segments.back().t1, 10) << c.no_speech;
    }
  }
}

TEST(WindowLoop, FailedLastAttemptOutputsEverythingItSampled) {
  // " h" forever, no timestamp: every attempt runs to its last step with none kept and fails.
  // The last one's 220 tokens are the window's text, from the likeliest first timestamp
  // (0.72 s) to the window's end.
  const int b = kEn.timestamp_begin;
  const std::vector<std::pair<int, float>> logits = {{kH, 30.0f}, {b + 36, 1.0f}};
  struct Case {
    size_t samples;
    std::vector<std::pair<int64_t, int64_t>> times;
  };
  for (const Case& c : {Case{16000 * 28 / 10, {{72, 3000}}},
                        Case{16000 * 40, {{72, 3000}, {3072, 6000}}}}) {
    const auto r = recognise_fixed(logits, c.samples, 448);
    ASSERT_EQ(r.segments.size(), c.times.size()) << c.samples;
    for (size_t i = 0; i < c.times.size(); ++i) {
      const auto& seg = r.segments[i];
      EXPECT_EQ(seg.t0, c.times[i].first);
      EXPECT_EQ(seg.t1, c.times[i].second);
      EXPECT_EQ(seg.tokens, std::vector<int>(220, kH));
    }
  }
}

TEST(WindowLoop, HistoryIsThePromptItUsedAndTheKeptTokens) {
  // As above on 40 s: two windows, each decoded at the last temperature (no history in its
  // prompt), so the history after the second is its 220 tokens alone.
  const int b = kEn.timestamp_begin;
  const auto r = recognise_fixed({{kH, 30.0f}, {b + 36, 1.0f}}, 16000 * 40, 448);
  EXPECT_EQ(r.history, std::vector<int>(220, kH));
}

TEST(WindowLoop, WindowEndingEmptyKeepsItsTokensWithin3010FramesOfTheEnd) {
  // " h" then the end of text, which keeps no timestamp: the window keeps its tokens only when
  // at most 3010 frames remain from its position; else the attempt fails, and with speech
  // unlikely and no score the window is silence. At 3011 frames the next window, 11 frames
  // from the end, keeps its tokens.
  struct Case {
    int frames;
    int64_t t0;
  };
  for (const Case c : {Case{3010, 0}, Case{3011, 3000}, Case{2000, 0}}) {
    const auto r = recognise_fixed({{kH, 30.0f}, {kEn.eot, 31.0f}, {kEn.no_speech, 40.0f}}, samples_for(c.frames));
    ASSERT_EQ(r.segments.size(), 1u) << c.frames;
    EXPECT_EQ(r.segments[0].t0, c.t0) << c.frames;
    EXPECT_EQ(r.segments[0].text, " h") << c.frames;
  }
}

}  // namespace
