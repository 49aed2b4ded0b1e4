/*
 * Turns audio samples into timed text segments. full() wraps run_full, which computes log-mel
 * features and steps a window over them: encode, set_cross, then run_attempt at rising
 * temperatures until a result is good enough, then make_segments on the kept tokens. Each attempt
 * sends the decoder's logits through filtered_logprobs, picks a token and feeds it back. What
 * changes during a run sits in StateData, without a lock, so a State serves one call at a time,
 * while the const Model can be shared between states. The order of use is load_context,
 * make_state, full, then the accessors.
 */
#include "whisper/decode.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <new>

#include <fmt/format.h>

#include "whisper/blas.hpp"
#include "whisper/kernels.hpp"
#include "whisper/mel.hpp"

namespace whisper {

namespace {

constexpr float kNegInf = -std::numeric_limits<float>::infinity();
// Counted in timestamp steps of 2 frames, so 50 steps are 100 frames and a frame is 10 ms.
constexpr int kMaxInitialTimestamp = 50;  // 1.0 s
constexpr double kEntropyThreshold = 2.4;
constexpr double kLogprobThreshold = -1.0;
constexpr double kNoSpeechThreshold = 0.6;
// Less than this much remaining audio, 0.1 s, is not decoded.
constexpr int kMinFrames = 10;

// The order matters: the position of a code is also the offset of its language token from
// language_token(0), both when a prompt is built and when a language is detected.
const char* const kLanguages[] = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
    "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
    "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
    "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
    "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
    "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su"};
static_assert(std::size(kLanguages) == 99);

// Shifting by the maximum makes the largest term exp(0) = 1, so the sum cannot overflow for a
// vocabulary-sized vector. At least one entry must be finite: with nothing but -inf the
// subtraction would give NaN.
void log_softmax(std::vector<float>& v) {
  float mx = kNegInf;
  for (float x : v) mx = std::max(mx, x);
  const float sum = sum_exp(v.data(), int(v.size()), mx);
  const float lse = mx + std::log(sum);
  for (float& x : v) x -= lse;  // -inf stays -inf
}

// Works on the raw logits and leaves them unchanged. run_attempt calls it before the filters,
// which would set the no_speech entry to -inf.
float softmax_prob(const std::vector<float>& logits, int id) {
  float mx = kNegInf;
  for (float x : logits) mx = std::max(mx, x);
  double sum = 0;
  for (float x : logits) sum += std::exp(double(x - mx));
  return float(std::exp(double(logits[size_t(id)] - mx)) / sum);
}

}  // namespace

int language_index(const std::string& code) {
  for (int i = 0; i < int(std::size(kLanguages)); ++i)
    if (code == kLanguages[i]) return i;
  return -1;
}

// The index must be in 0..98; the -1 that language_index returns for an unknown code has to be
// tested first.
const char* language_code(int index) { return kLanguages[index]; }

bool known_language(const std::string& code) { return language_index(code) >= 0; }

int arg_max(const std::vector<float>& v, int begin, int end) {
  int best = begin;
  for (int i = begin + 1; i < end; ++i)
    if (v[size_t(i)] > v[size_t(best)]) best = i;
  return best;
}

// Works on its own copy of the logits in a fixed order: scale by temperature, ban tokens by
// setting them to -inf, normalise over what is left, then weigh timestamps against text. Because
// bans come before log_softmax, the probability of banned tokens is shared out among the allowed
// ones.
std::vector<float> filtered_logprobs(const SpecialIds& ids, std::vector<float> logits,
                                     const std::vector<int>& sampled, float temperature, bool suppress_blank) {
  const int V = int(logits.size());
  const int beg = ids.timestamp_begin;
  // The range is half-open and clamped to the vocabulary, so an empty or overlong range is
  // harmless.
  auto suppress = [&](int from, int to) {
    for (int i = std::max(0, from); i < std::min(V, to); ++i) logits[size_t(i)] = kNegInf;
  };
  // Temperature 0 means greedy choice and leaves the logits unscaled, which also avoids dividing
  // by zero.
  if (temperature > 0)
    for (float& x : logits) x /= temperature;
  const bool first = sampled.empty();
  // Keeps a window from starting with the end token or a bare space, which would make it empty at
  // once.
  if (first && suppress_blank) {
    logits[size_t(ids.eot)] = kNegInf;
    logits[size_t(ids.space)] = kNegInf;
  }
  for (int id : {ids.no_timestamps, ids.sot, ids.no_speech, ids.solm, ids.translate, ids.transcribe, ids.prev})
    logits[size_t(id)] = kNegInf;
  suppress(ids.language_token(0), ids.language_token(ids.n_languages));

  // Timestamps come in pairs: after "text, timestamp" only a timestamp or the end may follow;
  // after "timestamp, timestamp" (or a lone first timestamp) text must follow.
  if (!first && ids.is_timestamp(sampled.back())) {
    // A lone first token has no predecessor and counts as the second half of a pair, so text must
    // come next.
    const bool penult_ts = sampled.size() < 2 || ids.is_timestamp(sampled[sampled.size() - 2]);
    if (penult_ts)
      suppress(beg, V);
    else
      suppress(0, ids.eot);
  }
  // The first token may be at most beg + 50, so a window's first timestamp lies within its first
  // second.
  if (first) suppress(beg + kMaxInitialTimestamp + 1, V);
  // Timestamps never go back in time.
  int last_ts = -1;
  bool above_begin = false;
  for (int t : sampled)
    if (ids.is_timestamp(t)) {
      last_ts = t;
      above_begin = above_begin || t > beg;
    }
  // The end of the range is exclusive, so last_ts itself stays allowed: the second timestamp of a
  // pair may equal the first, as when one segment starts where the last one ended.
  if (above_begin) suppress(beg, last_ts);

  log_softmax(logits);
  // When the timestamps together are likelier than any single text token, take a timestamp.
  float ts_max = kNegInf;
  for (int i = beg; i < V; ++i) ts_max = std::max(ts_max, logits[size_t(i)]);
  // With every timestamp banned there is nothing to weigh, and the -inf maximum would turn the sum
  // into NaN.
  if (ts_max != kNegInf) {
    double sum = 0;
    for (int i = beg; i < V; ++i)
      if (logits[size_t(i)] != kNegInf) sum += std::exp(double(logits[size_t(i)] - ts_max));
    const float ts_logsum = ts_max + float(std::log(sum));
    float text_max = kNegInf;
    for (int i = 0; i < beg; ++i) text_max = std::max(text_max, logits[size_t(i)]);
    // For example, four timestamps at 0.1 each sum to 0.4 and beat a best text token at 0.3, so
    // all ids below beg, the end token included, are banned. The result is not normalised again:
    // here the remaining probabilities sum to 0.4, and the sampler has to allow for that.
    if (ts_logsum > text_max) suppress(0, beg);
  }
  return logits;
}

// Feeds the whole prompt at position 0, then one token per step, until the end token, a timestamp
// close to the end of the audio, or the step limit. The caller must have run set_cross for this
// window. Only the tokens up to the last timestamp above beg count as the result, since text after
// it may be cut off by the window's edge.
Attempt run_attempt(const Model& m, DecoderCache& cache, Pool& pool, std::mt19937& rng,
                    const std::vector<int>& prompt, int sot_index, int position, int end, float temperature,
                    bool suppress_blank) {
  const SpecialIds& ids = m.ids;
  const int beg = ids.timestamp_begin;
  const int P = int(prompt.size());
  Attempt a;
  a.temperature = temperature;

  // The last prompt row is asked for first and the sot row second, so rows[0] predicts the first
  // token and rows.back() is the sot row. When sot is the last prompt token, one row serves both,
  // and no_speech must be read before rows[0] is moved away.
  std::vector<int> wanted = {P - 1};
  if (sot_index != P - 1) wanted.push_back(sot_index);
  auto rows = decode(m, cache, prompt.data(), P, 0, wanted, pool);
  a.no_speech = softmax_prob(rows.back(), ids.no_speech);  // at the sot position
  std::vector<float> logits = std::move(rows[0]);

  // Prompt and sampled tokens share the text context. With a context of 448, the longest prompt
  // run_full builds is 223 + 4 = 227 tokens, which leaves 221 and so room for all 220 steps.
  const int max_steps = std::min(kMaxSteps, m.hp.n_text_ctx - P);
  for (int i = 0; i < max_steps; ++i) {
    std::vector<float> lp = filtered_logprobs(ids, std::move(logits), a.tokens, temperature, suppress_blank);
    int tok;
    if (temperature > 0) {
      // One draw from the (possibly unnormalised) probabilities.
      std::vector<float> prob(lp.size());
      double total = 0;
      for (size_t j = 0; j < lp.size(); ++j) total += (prob[j] = std::exp(lp[j]));
      double u = std::uniform_real_distribution<double>(0.0, total)(rng);
      // Fallback for when rounding in the subtractions below lets u pass the last entry.
      tok = arg_max(lp, 0, int(lp.size()));
      for (size_t j = 0; j < lp.size(); ++j) {
        const double p = prob[j];
        if (p > 0 && u < p) {
          tok = int(j);
          break;
        }
        u -= p;
      }
    } else {
      tok = arg_max(lp, 0, int(lp.size()));
    }
    a.tokens.push_back(tok);
    // The log-probability comes from the temperature-scaled, filtered distribution, so avg_logprob
    // is measured on that too.
    a.logprobs.push_back(lp[size_t(tok)]);
    a.tids.push_back(arg_max(lp, beg, int(lp.size())));

    if (tok > beg) {
      // A timestamp step is 2 frames, so beg + 150 moves the window on by 300 frames, or 3 s. The
      // start timestamp beg itself is excluded, so a set seek_delta is at least 2 and the caller's
      // loop always advances.
      a.seek_delta = 2 * (tok - beg);
      a.result_len = i + 1;
    }
    const bool done = tok == ids.eot || (ids.is_timestamp(tok) && position + 2 * (tok - beg) + kMinFrames >= end);
    if (done) {
      // No usable timestamp came. If the rest of the audio about fits in this window, everything
      // sampled is kept and seek_delta stays a whole window; otherwise it is unknown where to go
      // on, and the attempt fails.
      if (a.result_len == 0) {
        if (end - position <= kWindowFrames + kMinFrames)
          a.result_len = i + 1;
        else
          a.failed = true;
      }
      break;
    }
    if (i == max_steps - 1) {
      // Running out of steps is accepted only if the last timestamp covers at least half the
      // window; less suggests the decoder is stuck repeating itself.
      if (a.result_len == 0 || a.seek_delta < kWindowFrames / 2) a.failed = true;
      break;
    }
    // The token sampled at step i stands at position P + i, right after the prompt and the earlier
    // samples.
    logits = std::move(decode(m, cache, &tok, 1, P + i, {0}, pool)[0]);
  }

  const int n = a.result_len;
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += a.logprobs[size_t(i)];
  a.avg_logprob = n > 0 ? sum / n : 0.0;
  // Shorter results are not tested, as few tokens give a low entropy even for good text.
  if (n > 32) {
    std::map<int, int> counts;
    for (int i = n - 32; i < n; ++i) ++counts[a.tokens[size_t(i)]];
    double entropy = 0;
    for (const auto& [id, c] : counts) {
      const double p = c / 32.0;
      entropy -= p * std::log(p);
    }
    if (entropy < kEntropyThreshold) a.failed = true;
  }
  // A failed attempt has no score: it is never good enough to keep over a silent window.
  if (a.failed) a.avg_logprob = -std::numeric_limits<double>::infinity();
  return a;
}

// Cuts the kept tokens into segments at each timestamp above beg; times are absolute, in frames.
// With position 0, the steps 0, "a", 100, 100, "b", 200 give "a" from 0 to 200 and "b" from 200 to
// 400.
std::vector<Segment> make_segments(const Model& m, const std::vector<int>& kept, int first_tid, int position,
                                   int seek_delta) {
  std::vector<Segment> out;
  if (kept.empty()) return out;
  const SpecialIds& ids = m.ids;
  const int beg = ids.timestamp_begin;
  auto time_of = [&](int ts) { return int64_t(position) + 2 * int64_t(ts - beg); };
  Segment cur;
  // Without a leading timestamp, the likeliest timestamp of the first step stands in as the start.
  cur.t0 = time_of(ids.is_timestamp(kept[0]) ? kept[0] : first_tid);
  const size_t n = kept.size();
  for (size_t i = 0; i < n; ++i) {
    const int tok = kept[i];
    cur.tokens.push_back(tok);
    // Ids from eot upwards are special tokens: they stay in the token list but add no text.
    if (tok < ids.eot) cur.text += m.token_text(tok);
    if (tok > beg) {
      if (!cur.text.empty()) {
        cur.t1 = time_of(tok);
        out.push_back(std::move(cur));
      }
      // A run of timestamps ends one segment and starts the next; its last one gives the new start
      // time and is the first token of the new segment. When the closing timestamp stands alone,
      // it belongs to both segments.
      cur = Segment();
      while (i + 1 < n && ids.is_timestamp(kept[i + 1])) ++i;
      cur.t0 = time_of(kept[i]);
      cur.tokens.push_back(kept[i]);
    }
  }
  // Text with no closing timestamp ends where the next window would begin.
  if (!cur.text.empty()) {
    cur.t1 = int64_t(position) + seek_delta;
    out.push_back(std::move(cur));
  }
  return out;
}

// ---- public interface ----

bool Context::multilingual() const { return model_->ids.multilingual; }

// These members are defined here, where StateData is a complete type, because unique_ptr needs
// that to destroy it.
State::State(std::unique_ptr<StateData> d) : d_(std::move(d)) {}
State::State(State&&) noexcept = default;
State& State::operator=(State&&) noexcept = default;
State::~State() = default;

util::Result<Context> load_context(const std::string& path) {
  try {
    auto m = load_model_file(path);
    if (!m) return util::fail(m.error());
    Context ctx;
    ctx.model_ = std::make_shared<const Model>(std::move(*m));
    return ctx;
  } catch (const std::bad_alloc&) {
    return util::fail("not enough memory to load the model");
  }
}

// Loads BLAS before any state exists, as log_mel relies on it. The state holds a share of the
// model, so it may outlive the context.
util::Result<State> make_state(const Context& ctx) {
  if (!ctx.model_) return util::fail("no model loaded");
  if (auto st = blas::load(); !st) return util::fail(st.error());
  try {
    auto d = std::make_unique<StateData>();
    d->model = ctx.model_;
    d->cache.init(*d->model);
    return State(std::move(d));
  } catch (const std::bad_alloc&) {
    return util::fail("not enough memory for the decoding state");
  }
}

namespace {

util::Status run_full(StateData& s, const FullParams& params, const float* samples, size_t n) {
  const Model& m = *s.model;
  const SpecialIds& ids = m.ids;
  const int threads = std::max(1, params.n_threads);
  if (!s.pool || s.pool->size() != threads) {
    // Drops the old pool first, so that two pools never exist side by side.
    s.pool.reset();
    s.pool = std::make_unique<Pool>(threads);
  }
  Pool& pool = *s.pool;

  s.segments.clear();
  // Otherwise the history of the previous call goes on as context for this one.
  if (params.no_context) s.history.clear();

  // -1 means not known yet: the first window then detects the language, and later windows reuse
  // it.
  int lang = -1;
  const bool detect = params.language.empty() || params.language == "auto";
  if (!detect) {
    lang = language_index(params.language);
    if (lang < 0) return util::fail(fmt::format("unknown language '{}'", params.language));
  } else if (!ids.multilingual) {
    lang = 0;
  }
  s.language = lang >= 0 ? language_code(lang) : "";

  // The cast to a signed type comes before the subtraction, so fewer than 200 samples cannot wrap
  // round to a huge count. Too short an input succeeds with no segments.
  const int64_t end = 1 + (int64_t(n) - 200) / kHop;
  if (end < kMinFrames) return {};
  const Mel mel = log_mel(samples, n, m, &pool);

  const int max_history = std::min(223, m.hp.n_text_ctx / 2 - 1);
  int position = 0;
  while (position + kMinFrames < end) {
    const std::vector<float> encoded = encode(m, mel, position, pool);
    // The cross keys and values depend on the window only, so one call serves the language
    // detection and all six attempts.
    set_cross(m, encoded, s.cache, pool);
    if (lang < 0) {
      const int sot = ids.sot;
      auto logits = decode(m, s.cache, &sot, 1, 0, {0}, pool)[0];
      // Compares only the language tokens after a lone sot; subtracting the first one's id gives
      // the table index.
      lang = arg_max(logits, ids.language_token(0), ids.language_token(ids.n_languages)) - ids.language_token(0);
      s.language = language_code(lang);
    }
    // In the last 5 s the earlier text is dropped, so that it cannot steer the little audio left.
    if (position + 500 >= end) s.history.clear();

    Attempt best;
    std::vector<int> used_history;  // the history part of the last attempt's prompt
    for (int ti = 0; ti < 6; ++ti) {
      const float t = 0.2f * float(ti);
      std::vector<int> prompt;
      used_history.clear();
      // Only temperatures 0, 0.2 and 0.4 see the history; from 0.6 on it is left out, as it may be
      // what caused the failure.
      if (t < 0.5f && !s.history.empty()) {
        // Keeps the newest tokens: of 300 with a limit of 223, the first 77 are skipped.
        const size_t from = s.history.size() > size_t(max_history) ? s.history.size() - max_history : 0;
        used_history.assign(s.history.begin() + long(from), s.history.end());
        prompt.push_back(ids.prev);
        prompt.insert(prompt.end(), used_history.begin(), used_history.end());
      }
      const int sot_index = int(prompt.size());
      prompt.push_back(ids.sot);
      if (ids.multilingual) {
        prompt.push_back(ids.language_token(lang));
        prompt.push_back(ids.transcribe);
      }
      best = run_attempt(m, s.cache, pool, s.rng, prompt, sot_index, position, int(end), t, params.suppress_blank);
      // A low score alone is no reason to retry when no_speech is high, since the window then
      // probably holds silence.
      const bool retry = best.failed || (best.avg_logprob < kLogprobThreshold && best.no_speech < kNoSpeechThreshold);
      if (!retry) break;
    }

    // The last temperature is always taken; when even it failed, all it sampled is the text.
    const std::vector<int> kept(best.tokens.begin(),
                                best.failed ? best.tokens.end() : best.tokens.begin() + best.result_len);
    const bool silent = best.no_speech > kNoSpeechThreshold && best.avg_logprob < kLogprobThreshold;
    // The history becomes what the last attempt saw, plus its kept tokens unless the window is
    // silent. An attempt without history therefore also resets it for the next window, and it
    // cannot grow without bound.
    s.history = std::move(used_history);
    if (!silent && !kept.empty()) {
      auto segs = make_segments(m, kept, best.tids.empty() ? ids.timestamp_begin : best.tids[0], position,
                                best.seek_delta);
      for (auto& seg : segs) s.segments.push_back(std::move(seg));
      s.history.insert(s.history.end(), kept.begin(), kept.end());
    }
    const size_t k = kept.size();
    // Text followed by a single timestamp means that no further segment was begun, so the rest of
    // the window is skipped. After a pair, decoding resumes at the pair's last timestamp instead.
    const bool single_timestamp_end = k >= 2 && ids.is_timestamp(kept[k - 1]) && kept[k - 2] < ids.eot;
    // A window that failed at every temperature (a decoder caught in a loop) moves on by a whole
    // window, whatever its last timestamp: its at most 220 tokens stand for up to 30 s of audio,
    // so a recognition takes at most six attempts per window of its audio.
    if (single_timestamp_end || best.failed)
      position += int(std::min<int64_t>(end - position, kWindowFrames));
    else
      position += best.seek_delta;
  }
  return {};
}

}  // namespace

// Running out of memory becomes an error result; segments from windows already finished stay in
// the state.
util::Status full(State& state, const FullParams& params, const float* samples, size_t n) {
  try {
    return run_full(state.data(), params, samples, n);
  } catch (const std::bad_alloc&) {
    return util::fail("not enough memory for the recognition");
  }
}

int n_segments(const State& state) { return int(state.data().segments.size()); }

int n_tokens(const State& state, int segment) {
  return int(state.data().segments.at(size_t(segment)).tokens.size());
}

// An index out of range throws std::out_of_range. The reference holds until the next full() on
// this state, which clears the segments.
const std::string& segment_text(const State& state, int segment) {
  return state.data().segments.at(size_t(segment)).text;
}

const std::vector<Segment>& segments(const State& state) { return state.data().segments; }

const std::string& language(const State& state) { return state.data().language; }

}  // namespace whisper
