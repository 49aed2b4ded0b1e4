#include "whisper/compute.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <cblas.h>

#include "whisper/mel.hpp"
#include "whisper/model.hpp"
#include "whisper/pool.hpp"

namespace whisper {

namespace {

using Vec = std::vector<float>;

// y[rows][out] = x[rows][in] · Wᵀ + b, with W [out][in].
void linear(const float* x, int rows, int in, const Vec& w, const Vec* b, int out, float* y) {
  if (rows == 1) {
    cblas_sgemv(CblasRowMajor, CblasNoTrans, out, in, 1.0f, w.data(), in, x, 1, 0.0f, y, 1);
  } else {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, out, in, 1.0f, x, in, w.data(), in, 0.0f, y,
                out);
  }
  if (b) {
    const float* bias = b->data();
    for (int r = 0; r < rows; ++r) {
      float* row = y + size_t(r) * out;
      for (int o = 0; o < out; ++o) row[o] += bias[o];
    }
  }
}

void layer_norm(const float* x, int rows, int S, const Vec& w, const Vec& b, float* y, Pool& pool) {
  pool.run(rows, [&](int64_t r0, int64_t r1) {
    for (int64_t r = r0; r < r1; ++r) {
      const float* in = x + r * S;
      float* out = y + r * S;
      double mean = 0;
      for (int i = 0; i < S; ++i) mean += in[i];
      mean /= S;
      double var = 0;
      for (int i = 0; i < S; ++i) var += (in[i] - mean) * (in[i] - mean);
      var /= S;
      const float inv = float(1.0 / std::sqrt(var + 1e-5));
      const float fm = float(mean);
      for (int i = 0; i < S; ++i) out[i] = (in[i] - fm) * inv * w[i] + b[i];
    }
  });
}

void gelu(float* x, size_t n, Pool& pool) {
  constexpr float kC = 0.7978845608028654f;  // sqrt(2/pi)
  pool.run(int64_t(n), [&](int64_t a, int64_t e) {
    for (int64_t i = a; i < e; ++i) {
      const float v = x[i];
      x[i] = 0.5f * v * (1.0f + std::tanh(kC * (v + 0.044715f * v * v * v)));
    }
  });
}

// Softmax of each row of scores [n][m]; row r only sees the first limit(r) entries.
template <class Limit>
void softmax_rows(float* scores, int n, int m, Limit limit, Pool& pool) {
  pool.run(n, [&](int64_t r0, int64_t r1) {
    for (int64_t r = r0; r < r1; ++r) {
      float* s = scores + r * m;
      const int len = limit(int(r));
      float mx = -std::numeric_limits<float>::infinity();
      for (int j = 0; j < len; ++j) mx = std::max(mx, s[j]);
      float sum = 0;
      for (int j = 0; j < len; ++j) {
        s[j] = std::exp(s[j] - mx);
        sum += s[j];
      }
      const float inv = 1.0f / sum;
      for (int j = 0; j < len; ++j) s[j] *= inv;
      for (int j = len; j < m; ++j) s[j] = 0.0f;
    }
  });
}

// Multi-head attention of n query rows over m key/value rows (row stride S). With causal set,
// query row i sees keys 0 .. n_past + i.
void attention(const float* q, int n, const float* k, const float* v, int m, int S, int heads, bool causal,
               int n_past, float* out, Pool& pool) {
  const int d = S / heads;
  const float scale = 1.0f / std::sqrt(float(d));
  Vec scores(size_t(n) * m);
  for (int h = 0; h < heads; ++h) {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, m, d, scale, q + h * d, S, k + h * d, S, 0.0f,
                scores.data(), m);
    if (causal)
      softmax_rows(scores.data(), n, m, [&](int r) { return std::min(m, n_past + r + 1); }, pool);
    else
      softmax_rows(scores.data(), n, m, [&](int) { return m; }, pool);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, d, m, 1.0f, scores.data(), m, v + h * d, S, 0.0f,
                out + h * d, S);
  }
}

void add_into(float* x, const float* y, size_t n) {
  for (size_t i = 0; i < n; ++i) x[i] += y[i];
}

// x += MLP(LN(x)) over rows.
template <class Block>
void mlp_block(const Block& b, float* x, int rows, int S, Pool& pool) {
  Vec h(size_t(rows) * S), a(size_t(rows) * 4 * S), o(size_t(rows) * S);
  layer_norm(x, rows, S, b.mlp_ln_w, b.mlp_ln_b, h.data(), pool);
  linear(h.data(), rows, S, b.mlp0_w, &b.mlp0_b, 4 * S, a.data());
  gelu(a.data(), a.size(), pool);
  linear(a.data(), rows, 4 * S, b.mlp2_w, &b.mlp2_b, S, o.data());
  add_into(x, o.data(), o.size());
}

}  // namespace

void DecoderCache::init(const Model& m) {
  n_layers = m.hp.n_text_layer;
  n_ctx = m.hp.n_text_ctx;
  n_audio = m.hp.n_audio_ctx;
  state = m.hp.n_text_state;
  k.assign(size_t(n_layers) * n_ctx * state, 0.0f);
  v.assign(k.size(), 0.0f);
  cross_k.assign(size_t(n_layers) * n_audio * state, 0.0f);
  cross_v.assign(cross_k.size(), 0.0f);
}

std::vector<float> encode(const Model& m, const Mel& mel, int position, Pool& pool) {
  const int S = m.hp.n_audio_state;
  const int C = m.hp.n_mels;
  const int T1 = kWindowFrames, T = m.hp.n_audio_ctx;

  // conv1 (kernel 3, pad 1) as a product: col[t][c*3 + k] = mel[position + t + k - 1][c].
  Vec col(size_t(T1) * C * 3, 0.0f);
  pool.run(T1, [&](int64_t t0, int64_t t1) {
    for (int64_t t = t0; t < t1; ++t)
      for (int kk = 0; kk < 3; ++kk) {
        const int64_t tt = t + kk - 1;
        const int64_t f = position + tt;
        if (tt < 0 || tt >= T1 || f >= mel.n_frames) continue;
        const float* src = mel.data.data() + f * C;
        float* dst = col.data() + t * C * 3 + kk;
        for (int c = 0; c < C; ++c) dst[c * 3] = src[c];
      }
  });
  Vec h1(size_t(T1) * S);
  linear(col.data(), T1, C * 3, m.conv1_w, &m.conv1_b, S, h1.data());
  gelu(h1.data(), h1.size(), pool);

  // conv2 (kernel 3, stride 2, pad 1): col[t][c*3 + k] = h1[2t + k - 1][c].
  col.assign(size_t(T) * S * 3, 0.0f);
  pool.run(T, [&](int64_t t0, int64_t t1) {
    for (int64_t t = t0; t < t1; ++t)
      for (int kk = 0; kk < 3; ++kk) {
        const int64_t src_t = 2 * t + kk - 1;
        if (src_t < 0 || src_t >= T1) continue;
        const float* src = h1.data() + src_t * S;
        float* dst = col.data() + t * S * 3 + kk;
        for (int c = 0; c < S; ++c) dst[c * 3] = src[c];
      }
  });
  Vec x(size_t(T) * S);
  linear(col.data(), T, S * 3, m.conv2_w, &m.conv2_b, S, x.data());
  col = Vec();
  h1 = Vec();
  gelu(x.data(), x.size(), pool);
  add_into(x.data(), m.enc_pos.data(), x.size());

  Vec h(x.size()), q(x.size()), k(x.size()), v(x.size()), a(x.size()), o(x.size());
  for (const auto& b : m.enc) {
    layer_norm(x.data(), T, S, b.attn_ln_w, b.attn_ln_b, h.data(), pool);
    linear(h.data(), T, S, b.attn.q_w, &b.attn.q_b, S, q.data());
    linear(h.data(), T, S, b.attn.k_w, nullptr, S, k.data());
    linear(h.data(), T, S, b.attn.v_w, &b.attn.v_b, S, v.data());
    attention(q.data(), T, k.data(), v.data(), T, S, m.hp.n_audio_head, false, 0, a.data(), pool);
    linear(a.data(), T, S, b.attn.o_w, &b.attn.o_b, S, o.data());
    add_into(x.data(), o.data(), x.size());
    mlp_block(b, x.data(), T, S, pool);
  }
  layer_norm(x.data(), T, S, m.ln_post_w, m.ln_post_b, h.data(), pool);
  return h;
}

void set_cross(const Model& m, const std::vector<float>& encoded, DecoderCache& cache, Pool& pool) {
  const int S = cache.state, T = cache.n_audio;
  for (int l = 0; l < cache.n_layers; ++l) {
    const auto& c = m.dec[l].cross;
    float* k = cache.cross_k.data() + size_t(l) * T * S;
    float* v = cache.cross_v.data() + size_t(l) * T * S;
    linear(encoded.data(), T, S, c.k_w, nullptr, S, k);
    linear(encoded.data(), T, S, c.v_w, &c.v_b, S, v);
  }
}

std::vector<std::vector<float>> decode(const Model& m, DecoderCache& cache, const int* tokens, int n,
                                       int n_past, const std::vector<int>& rows, Pool& pool) {
  const int S = cache.state, T = cache.n_audio, V = m.hp.n_vocab;
  const size_t N = size_t(n) * S;
  Vec x(N), h(N), q(N), a(N), o(N);
  for (int i = 0; i < n; ++i) {
    const float* e = m.tok_emb.data() + size_t(tokens[i]) * S;
    const float* p = m.dec_pos.data() + size_t(n_past + i) * S;
    for (int j = 0; j < S; ++j) x[size_t(i) * S + j] = e[j] + p[j];
  }
  for (int l = 0; l < cache.n_layers; ++l) {
    const auto& b = m.dec[l];
    float* kc = cache.k.data() + size_t(l) * cache.n_ctx * S;
    float* vc = cache.v.data() + size_t(l) * cache.n_ctx * S;
    layer_norm(x.data(), n, S, b.attn_ln_w, b.attn_ln_b, h.data(), pool);
    linear(h.data(), n, S, b.attn.q_w, &b.attn.q_b, S, q.data());
    linear(h.data(), n, S, b.attn.k_w, nullptr, S, kc + size_t(n_past) * S);
    linear(h.data(), n, S, b.attn.v_w, &b.attn.v_b, S, vc + size_t(n_past) * S);
    attention(q.data(), n, kc, vc, n_past + n, S, m.hp.n_text_head, true, n_past, a.data(), pool);
    linear(a.data(), n, S, b.attn.o_w, &b.attn.o_b, S, o.data());
    add_into(x.data(), o.data(), N);

    layer_norm(x.data(), n, S, b.cross_ln_w, b.cross_ln_b, h.data(), pool);
    linear(h.data(), n, S, b.cross.q_w, &b.cross.q_b, S, q.data());
    attention(q.data(), n, cache.cross_k.data() + size_t(l) * T * S, cache.cross_v.data() + size_t(l) * T * S,
              T, S, m.hp.n_text_head, false, 0, a.data(), pool);
    linear(a.data(), n, S, b.cross.o_w, &b.cross.o_b, S, o.data());
    add_into(x.data(), o.data(), N);

    mlp_block(b, x.data(), n, S, pool);
  }
  std::vector<std::vector<float>> out;
  for (int r : rows) {
    Vec hr(S);
    layer_norm(x.data() + size_t(r) * S, 1, S, m.dec_ln_w, m.dec_ln_b, hr.data(), pool);
    std::vector<float> logits(static_cast<size_t>(V));
    cblas_sgemv(CblasRowMajor, CblasNoTrans, V, S, 1.0f, m.tok_emb.data(), S, hr.data(), 1, 0.0f, logits.data(),
                1);
    out.push_back(std::move(logits));
  }
  return out;
}

}  // namespace whisper
