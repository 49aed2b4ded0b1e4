/*
 * Recomputes recognition stage by stage so that each of the engine's results has something to be
 * compared with. load fills a Model whose weights are looked up by name, log_mel makes one row per
 * 160 samples, encode turns 3000 rows into 1500 states, and cross derives the decoder's keys and
 * values from those. logits runs the decoder over a whole token list, and greedy calls it once per
 * step. Stages share no state: each gets the earlier results as arguments. Short files and unknown
 * weight names end in exceptions.
 */
#include "reference.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace ref {

namespace {

// Splits the half into sign, 5 exponent bits and 10 mantissa bits. 0xc000 has exponent 16 and
// mantissa 0, so it gives -1024 * 2^(16 - 25) = -2.
double half_value(uint16_t h) {
  const int sign = (h >> 15) ? -1 : 1;
  const int exp = (h >> 10) & 31;
  const int mant = h & 1023;
  // Exponent 0 covers zero and the subnormals, which have no implicit leading bit: 0x0001 is
  // 2^-24.
  if (exp == 0) return sign * std::ldexp(mant, -24);
  if (exp == 31) return mant ? std::nan("") : sign * std::numeric_limits<double>::infinity();
  // Adding 1024 restores the implicit bit; 25 is the exponent bias of 15 plus the 10 mantissa bits
  // that are now counted as an integer.
  return sign * std::ldexp(1024 + mant, exp - 25);
}

// A read cursor over the whole file in memory. Each read checks the remaining length first and
// throws without moving pos. Numbers are copied in the host's byte order.
struct Bytes {
  std::string data;
  size_t pos = 0;
  template <class T>
  T get() {
    if (pos + sizeof(T) > data.size()) throw std::runtime_error("short file");
    T v;
    std::memcpy(&v, data.data() + pos, sizeof(T));
    pos += sizeof(T);
    return v;
  }
  std::string str(size_t n) {
    if (pos + n > data.size()) throw std::runtime_error("short file");
    std::string s = data.substr(pos, n);
    pos += n;
    return s;
  }
};

// The larger vocabulary moves every special id up by one. With 51865 entries, end of text is
// 50257, sot 50258 and the first timestamp 50364, which leaves 1501 timestamps.
int ts_begin(const Model& m) { return m.n_vocab == 51865 ? 50364 : 50363; }
int eot_id(const Model& m) { return m.n_vocab == 51865 ? 50257 : 50256; }
int sot_id(const Model& m) { return eot_id(m) + 1; }

// Normalises a single row, with the variance divided by n. The 1e-5 under the root keeps a
// constant row from dividing by zero; such a row comes out as just b.
std::vector<double> layer_norm(const std::vector<double>& x, const std::vector<double>& w,
                               const std::vector<double>& b) {
  const size_t n = x.size();
  double mean = 0, var = 0;
  for (double v : x) mean += v;
  mean /= double(n);
  for (double v : x) var += (v - mean) * (v - mean);
  var /= double(n);
  std::vector<double> y(n);
  for (size_t i = 0; i < n; ++i) y[i] = (x[i] - mean) / std::sqrt(var + 1e-5) * w[i] + b[i];
  return y;
}

// The tanh approximation, not the exact error-function form; the two differ by far more than
// rounding in double precision.
double gelu(double x) { return 0.5 * x * (1 + std::tanh(std::sqrt(2 / M_PI) * (x + 0.044715 * x * x * x))); }

// y = W x + b with W stored [out][in].
std::vector<double> linear(const Model& m, const std::string& w, const std::string& b,
                           const std::vector<double>& x) {
  const auto& W = m.w(w);
  // The output width follows from the weight count, so 64 weights with 8 inputs give 8 outputs.
  const size_t in = x.size(), out = W.size() / in;
  std::vector<double> y(out, 0.0);
  for (size_t o = 0; o < out; ++o) {
    // The key projections have no bias and pass an empty name, which must not reach the lookup
    // because an unknown name throws.
    double s = b.empty() ? 0.0 : m.w(b)[o];
    for (size_t i = 0; i < in; ++i) s += W[o * in + i] * x[i];
    y[o] = s;
  }
  return y;
}

Mat linear_rows(const Model& m, const std::string& w, const std::string& b, const Mat& x) {
  Mat y;
  for (const auto& r : x) y.push_back(linear(m, w, b, r));
  return y;
}

// softmax(q kᵀ / sqrt(d)) v per head; query i sees keys [0, limit(i)).
template <class Limit>
Mat attend(const Mat& q, const Mat& k, const Mat& v, int heads, Limit limit) {
  // Heads are slices of the same row: with S = 8 and two heads, d is 4 and head 1 works on columns
  // 4 to 7.
  const size_t S = q[0].size(), d = S / size_t(heads);
  Mat out(q.size(), std::vector<double>(S, 0.0));
  for (size_t i = 0; i < q.size(); ++i)
    for (size_t h = 0; h < size_t(heads); ++h) {
      const size_t n = limit(i);
      std::vector<double> s(n);
      double mx = -1e300;
      for (size_t j = 0; j < n; ++j) {
        double dot = 0;
        for (size_t e = 0; e < d; ++e) dot += q[i][h * d + e] * k[j][h * d + e];
        s[j] = dot / std::sqrt(double(d));
        mx = std::max(mx, s[j]);
      }
      double sum = 0;
      // Subtracting the maximum makes the largest exponent 0, so exp cannot overflow and the sum
      // is at least 1.
      for (auto& x : s) sum += (x = std::exp(x - mx));
      for (size_t j = 0; j < n; ++j)
        for (size_t e = 0; e < d; ++e) out[i][h * d + e] += s[j] / sum * v[j][h * d + e];
    }
  return out;
}

void add(Mat& x, const Mat& y) {
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = 0; j < x[i].size(); ++j) x[i][j] += y[i][j];
}

// Normalises a copy of each row, widens it, applies gelu, projects back and adds the result to the
// untouched row. Rows do not influence one another here.
void mlp(const Model& m, const std::string& p, Mat& x) {
  for (auto& row : x) {
    auto h = layer_norm(row, m.w(p + "mlp_ln.weight"), m.w(p + "mlp_ln.bias"));
    auto a = linear(m, p + "mlp.0.weight", p + "mlp.0.bias", h);
    for (auto& v : a) v = gelu(v);
    auto o = linear(m, p + "mlp.2.weight", p + "mlp.2.bias", a);
    for (size_t j = 0; j < row.size(); ++j) row[j] += o[j];
  }
}

}  // namespace

Model load(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  Bytes b{std::string(std::istreambuf_iterator<char>(f), {})};
  if (b.get<uint32_t>() != 0x67676d6c) throw std::runtime_error("magic");
  Model m;
  // The state size is stored once for the encoder and once for the decoder. Both land in the same
  // field and the second wins, so this reader assumes they are equal.
  for (int* p : {&m.n_vocab, &m.n_audio_ctx, &m.state, &m.audio_heads, &m.audio_layers, &m.n_text_ctx,
                 &m.state, &m.text_heads, &m.text_layers, &m.n_mels, &m.ftype})
    *p = b.get<int32_t>();
  const int n_mel = b.get<int32_t>(), n_fft = b.get<int32_t>();
  for (int i = 0; i < n_mel * n_fft; ++i) m.filters.push_back(b.get<float>());
  const int n_tokens = b.get<int32_t>();
  for (int i = 0; i < n_tokens; ++i) m.vocab.push_back(b.str(b.get<uint32_t>()));
  // There is no tensor count in the file: records follow one another until the bytes run out.
  while (b.pos < b.data.size()) {
    const int n_dims = b.get<int32_t>(), name_len = b.get<int32_t>(), type = b.get<int32_t>();
    size_t count = 1;
    // Only the product of the dimensions is kept, so {3, 80, 8} becomes 1920 flat values and the
    // users of a weight must know its layout. The first dimension in the file varies fastest.
    for (int i = 0; i < n_dims; ++i) count *= size_t(b.get<int32_t>());
    auto& t = m.tensors[b.str(size_t(name_len))];
    // Type 1 is read as halves and any other type as 4-byte floats.
    for (size_t i = 0; i < count; ++i) t.push_back(type == 1 ? half_value(b.get<uint16_t>()) : b.get<float>());
  }
  return m;
}

Mat log_mel(const Model& m, const std::vector<float>& samples) {
  const size_t n = samples.size();
  // 200 mirrored samples, the audio, 30 s of zeros at 16 kHz, and 400 more zeros so that the last
  // frame's window stays inside the buffer.
  std::vector<double> sig(200 + n + 480000 + 400, 0.0);
  for (size_t i = 0; i < n; ++i) sig[200 + i] = samples[i];
  // Mirrors around sample 0 without repeating it: sig[199] is samples[1]. Very short audio leaves
  // the rest of the margin zero.
  for (size_t j = 1; j <= 200 && j < n; ++j) sig[200 - j] = samples[j];
  // The padding alone gives 3000 frames, so an encoder window may start anywhere up to frame n /
  // 160 and still be complete.
  const size_t frames = (n + 480000) / 160;
  std::vector<double> cosv(400), sinv(400), hann(400);
  for (int i = 0; i < 400; ++i) {
    cosv[i] = std::cos(2 * M_PI * i / 400);
    sinv[i] = std::sin(2 * M_PI * i / 400);
    // Dividing by 400 rather than 399 gives the periodic form of the Hann window.
    hann[i] = 0.5 * (1 - std::cos(2 * M_PI * i / 400));
  }
  Mat mel(frames, std::vector<double>(size_t(m.n_mels)));
  double mx = -1e300;
  std::vector<double> power(201), x(400);
  for (size_t f = 0; f < frames; ++f) {
    for (int i = 0; i < 400; ++i) x[i] = sig[f * 160 + i] * hann[i];
    for (int k = 0; k < 201; ++k) {
      double re = 0, im = 0;
      for (int i = 0; i < 400; ++i) {
        // A direct Fourier sum. The phase repeats every 400 steps, so i * k wraps into the table:
        // 399 * 200 = 79800 lands on entry 200.
        re += x[i] * cosv[(i * k) % 400];
        im -= x[i] * sinv[(i * k) % 400];
      }
      power[k] = re * re + im * im;
    }
    for (int b = 0; b < m.n_mels; ++b) {
      double s = 0;
      for (int k = 0; k < 201; ++k) s += m.filters[size_t(b) * 201 + k] * power[k];
      // The floor avoids the logarithm of zero and makes silence exactly -10.
      mel[f][b] = std::log10(std::max(s, 1e-10));
      mx = std::max(mx, mel[f][b]);
    }
  }
  // Needs its own pass because the peak is taken over the whole recording. With a peak of 0,
  // values below -8 are raised to -8 and the result runs from -1 to 1.
  for (auto& row : mel)
    for (auto& v : row) v = (std::max(v, mx - 8) + 4) / 4;
  return mel;
}

// Encodes the 3000 frames from position on; mel must hold at least position + 3000 rows.
Mat encode(const Model& m, const Mat& mel, int position) {
  const int S = m.state, C = m.n_mels;
  const auto& w1 = m.w("encoder.conv1.weight");
  const auto& b1 = m.w("encoder.conv1.bias");
  Mat h1(3000, std::vector<double>(size_t(S)));
  for (int t = 0; t < 3000; ++t)
    for (int s = 0; s < S; ++s) {
      double acc = b1[size_t(s)];
      for (int c = 0; c < C; ++c)
        for (int k = 0; k < 3; ++k) {
          const int tt = t + k - 1;
          // The edges are those of the window, not of the recording: frame position - 1 counts as
          // zero even when mel has it.
          if (tt < 0 || tt >= 3000) continue;
          acc += w1[(size_t(s) * C + c) * 3 + k] * mel[size_t(position + tt)][size_t(c)];
        }
      h1[size_t(t)][size_t(s)] = gelu(acc);
    }
  const auto& w2 = m.w("encoder.conv2.weight");
  const auto& b2 = m.w("encoder.conv2.bias");
  const auto& pos = m.w("encoder.positional_embedding");
  Mat x(1500, std::vector<double>(size_t(S)));
  for (int t = 0; t < 1500; ++t)
    for (int s = 0; s < S; ++s) {
      double acc = b2[size_t(s)];
      for (int c = 0; c < S; ++c)
        for (int k = 0; k < 3; ++k) {
          // A stride of 2 halves the length: output 0 sees frames 0 and 1, output 1499 sees frames
          // 2997 to 2999.
          const int tt = 2 * t + k - 1;
          if (tt < 0 || tt >= 3000) continue;
          acc += w2[(size_t(s) * S + c) * 3 + k] * h1[size_t(tt)][size_t(c)];
        }
      x[size_t(t)][size_t(s)] = gelu(acc) + pos[size_t(t) * S + s];
    }
  for (int l = 0; l < m.audio_layers; ++l) {
    const std::string p = "encoder.blocks." + std::to_string(l) + ".";
    Mat h;
    for (const auto& row : x) h.push_back(layer_norm(row, m.w(p + "attn_ln.weight"), m.w(p + "attn_ln.bias")));
    const Mat q = linear_rows(m, p + "attn.query.weight", p + "attn.query.bias", h);
    const Mat k = linear_rows(m, p + "attn.key.weight", "", h);
    const Mat v = linear_rows(m, p + "attn.value.weight", p + "attn.value.bias", h);
    // No mask: every position attends to all 1500.
    const Mat a = attend(q, k, v, m.audio_heads, [&](size_t) { return k.size(); });
    add(x, linear_rows(m, p + "attn.out.weight", p + "attn.out.bias", a));
    mlp(m, p, x);
  }
  for (auto& row : x) row = layer_norm(row, m.w("encoder.ln_post.weight"), m.w("encoder.ln_post.bias"));
  return x;
}

// The result depends only on the encoded window, so one call serves every decoding step on it.
Cross cross(const Model& m, const Mat& encoded) {
  Cross c;
  for (int l = 0; l < m.text_layers; ++l) {
    const std::string p = "decoder.blocks." + std::to_string(l) + ".cross_attn.";
    c.k.push_back(linear_rows(m, p + "key.weight", "", encoded));
    c.v.push_back(linear_rows(m, p + "value.weight", p + "value.bias", encoded));
  }
  return c;
}

std::vector<double> logits(const Model& m, const Cross& c, const std::vector<int>& tokens) {
  const size_t S = size_t(m.state);
  const auto& emb = m.w("decoder.token_embedding.weight");
  const auto& pos = m.w("decoder.positional_embedding");
  Mat x;
  for (size_t i = 0; i < tokens.size(); ++i) {
    std::vector<double> row(S);
    for (size_t j = 0; j < S; ++j) row[j] = emb[size_t(tokens[i]) * S + j] + pos[i * S + j];
    x.push_back(row);
  }
  for (int l = 0; l < m.text_layers; ++l) {
    const std::string p = "decoder.blocks." + std::to_string(l) + ".";
    Mat h;
    for (const auto& row : x) h.push_back(layer_norm(row, m.w(p + "attn_ln.weight"), m.w(p + "attn_ln.bias")));
    const Mat q = linear_rows(m, p + "attn.query.weight", p + "attn.query.bias", h);
    const Mat k = linear_rows(m, p + "attn.key.weight", "", h);
    const Mat v = linear_rows(m, p + "attn.value.weight", p + "attn.value.bias", h);
    // The limit i + 1 lets a token see itself and earlier ones, never later ones.
    add(x, linear_rows(m, p + "attn.out.weight", p + "attn.out.bias",
                       attend(q, k, v, m.text_heads, [](size_t i) { return i + 1; })));
    // The rows changed when self-attention was added, so they are normalised again for the
    // cross-attention queries.
    h.clear();
    for (const auto& row : x)
      h.push_back(layer_norm(row, m.w(p + "cross_attn_ln.weight"), m.w(p + "cross_attn_ln.bias")));
    const Mat cq = linear_rows(m, p + "cross_attn.query.weight", p + "cross_attn.query.bias", h);
    const Mat& ck = c.k[size_t(l)];
    add(x, linear_rows(m, p + "cross_attn.out.weight", p + "cross_attn.out.bias",
                       attend(cq, ck, c.v[size_t(l)], m.text_heads, [&](size_t) { return ck.size(); })));
    mlp(m, p, x);
  }
  // Only the last row is projected, as only the next token is wanted.
  const auto h = layer_norm(x.back(), m.w("decoder.ln.weight"), m.w("decoder.ln.bias"));
  std::vector<double> out(size_t(m.n_vocab));
  for (size_t t = 0; t < out.size(); ++t) {
    double s = 0;
    // The token embedding doubles as the output matrix: each logit is the dot product of h with
    // that token's embedding.
    for (size_t j = 0; j < S; ++j) s += emb[t * S + j] * h[j];
    out[t] = s;
  }
  return out;
}

std::vector<int> greedy(const Model& m, const Cross& c, const std::vector<int>& prompt, int position, int end,
                        int max_steps) {
  const double ninf = -std::numeric_limits<double>::infinity();
  const int V = m.n_vocab, eot = eot_id(m), sot = sot_id(m), beg = ts_begin(m);
  // sot, the 99 languages, translate, transcribe, solm, prev, no-speech, no-timestamps.
  std::vector<int> always;
  // The end-of-text id sits just below sot, so this range leaves it allowed.
  for (int id = sot; id < beg; ++id) always.push_back(id);
  std::vector<int> tokens = prompt, out;
  for (int step = 0; step < std::min(220, max_steps); ++step) {
    std::vector<double> l = logits(m, c, tokens);
    const bool first = out.empty();
    // The first token may be neither the end of text nor 220, a lone space, so the output cannot
    // start blank.
    if (first) l[size_t(eot)] = l[220] = ninf;
    for (int id : always) l[size_t(id)] = ninf;
    const bool last_ts = !first && out.back() >= beg;
    const bool penult_ts = out.size() < 2 || out[out.size() - 2] >= beg;
    if (last_ts) {
      // Timestamps come in pairs. After two in a row, or a single opening one, all timestamps are
      // barred and text must follow; after text and one timestamp, ordinary text is barred,
      // leaving another timestamp or the end.
      for (int id = penult_ts ? beg : 0; id < (penult_ts ? V : eot); ++id) l[size_t(id)] = ninf;
    }
    if (first)
      for (int id = beg + 51; id < V; ++id) l[size_t(id)] = ninf;
    int last_stamp = -1;
    bool moved = false;
    for (int t : out)
      if (t >= beg) {
        last_stamp = t;
        moved = moved || t > beg;
      }
    if (moved)
      for (int id = beg; id < last_stamp; ++id) l[size_t(id)] = ninf;
    double mx = ninf;
    for (double v : l) mx = std::max(mx, v);
    double sum = 0;
    for (double v : l) sum += std::exp(v - mx);
    // Turns the scores into log probabilities. Barred entries stay at minus infinity and add
    // nothing to the sum.
    for (double& v : l) v = v - mx - std::log(sum);
    double ts_sum = 0, text_max = ninf;
    for (int id = beg; id < V; ++id) ts_sum += std::exp(l[size_t(id)]);
    for (int id = 0; id < beg; ++id) text_max = std::max(text_max, l[size_t(id)]);
    // Compares all timestamps together with the single best other token: six at 0.05 each total
    // 0.3 and beat a word at 0.2, so a timestamp is forced. If all are barred, the logarithm is
    // minus infinity and the test fails.
    if (std::log(ts_sum) > text_max)
      for (int id = 0; id < beg; ++id) l[size_t(id)] = ninf;
    // On a tie max_element returns the first, so the lowest id wins.
    const int tok = int(std::max_element(l.begin(), l.end()) - l.begin());
    out.push_back(tok);
    tokens.push_back(tok);
    // The ending token is already in the output. With position 0 and end 2904, timestamp step 1447
    // stops the run, since 2894 + 10 reaches 2904, while step 1446 does not.
    if (tok == eot || (tok >= beg && position + 2 * (tok - beg) + 10 >= end)) break;
  }
  return out;
}

}  // namespace ref
