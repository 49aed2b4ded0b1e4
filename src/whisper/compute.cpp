#include "whisper/compute.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "whisper/blas.hpp"
#include "whisper/kernels.hpp"
#include "whisper/mel.hpp"
#include "whisper/model.hpp"
#include "whisper/pool.hpp"

namespace whisper {

namespace {

using Vec = std::vector<float>;

// A single-row product reading W from its half-precision copy when the model has one.
RowProduct row_product(const Vec& w, const std::vector<uint16_t>* half, int rows, float* y) {
  if (half && !half->empty()) return {nullptr, half->data(), rows, y};
  return {w.data(), nullptr, rows, y};
}

enum class Then { store, gelu, add };  // what becomes of x · Wᵀ + b: y =, y = GELU(..), y +=

// y[rows][out] (=, = GELU, +=) x[rows][in] · Wᵀ + b, with W [out][in] in single precision, or
// in `half` alone (f16 files). Row blocks go to the pool's threads, each a single-threaded
// product followed by its bias and activation while the block is still in cache. Weights held
// in half precision alone are widened for a product of several rows, into `wide` when given
// (at least out * in floats, reused from one product to the next), else into a buffer of
// this product's own.
void linear(const float* x, int rows, int in, const Vec& w, const Vec* b, int out, float* y, Pool& pool,
            const std::vector<uint16_t>* half = nullptr, Then then = Then::store, float* wide = nullptr) {
  auto finish = [&](int r0, int r1) {
    for (int r = r0; r < r1; ++r) {
      float* row = y + size_t(r) * out;
      if (b)
        for (int o = 0; o < out; ++o) row[o] += (*b)[size_t(o)];
      if (then == Then::gelu) whisper::gelu(row, out);
    }
  };
  if (rows == 1) {
    Vec tmp;
    float* dst = y;
    if (then == Then::add) {
      tmp.resize(size_t(out));
      dst = tmp.data();
    }
    matvec({row_product(w, half, out, dst)}, in, x, pool);
    if (then == Then::add)
      for (int o = 0; o < out; ++o) y[o] += tmp[size_t(o)];
    finish(0, 1);
    return;
  }
  // Blocks of 16 rows; the pool hands out runs of whole blocks.
  const float* wf = w.data();
  Vec own;
  if (w.empty() && half && !half->empty()) {
    if (!wide) {
      own.resize(half->size());
      wide = own.data();
    }
    widen(half->data(), wide, int64_t(half->size()), pool);
    wf = wide;
  }
  const int64_t blocks = (rows + 15) / 16;
  pool.run(blocks, 1, [&](int64_t b0, int64_t b1) {
    const int r0 = int(std::min<int64_t>(rows, 16 * b0)), r1 = int(std::min<int64_t>(rows, 16 * b1));
    if (r1 <= r0) return;
    blas::sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, r1 - r0, out, in, 1.0f, x + size_t(r0) * in, in,
                wf, in, then == Then::add ? 1.0f : 0.0f, y + size_t(r0) * out, out);
    finish(r0, r1);
  });
}

void layer_norm(const float* x, int rows, int S, const Vec& w, const Vec& b, float* y, Pool& pool) {
  pool.run(rows, 64, [&](int64_t r0, int64_t r1) {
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

// One query row over `len` key/value rows. The key range is split into parts of whole rows
// (so each thread reads memory in order and every thread has work whatever the head count),
// a few per thread; each part keeps its own maximum, sum of weights and weighted sum per head,
// and the parts are merged at the end.
void single_query_attention(const float* q, const float* k, const float* v, int len, int S, int heads,
                            float* out, Pool& pool) {
  const int d = S / heads;
  const float scale = 1.0f / std::sqrt(float(d));
  const int parts = std::max(1, std::min(4 * pool.size(), len / 32));
  Vec part_max(size_t(parts) * heads), part_sum(size_t(parts) * heads), part_out(size_t(parts) * S);
  pool.run(parts, 1, [&](int64_t p0, int64_t p1) {
    Vec scores;
    for (int64_t p = p0; p < p1; ++p) {
      const int j0 = int(len * p / parts), j1 = int(len * (p + 1) / parts), cnt = j1 - j0;
      scores.resize(size_t(heads) * cnt);
      for (int j = j0; j < j1; ++j)
        for (int h = 0; h < heads; ++h)
          scores[size_t(h) * cnt + (j - j0)] = scale * dot(q + h * d, k + size_t(j) * S + h * d, d);
      for (int h = 0; h < heads; ++h) {
        float* sh = scores.data() + size_t(h) * cnt;
        float mx = -std::numeric_limits<float>::infinity();
        for (int j = 0; j < cnt; ++j) mx = std::max(mx, sh[j]);
        part_max[size_t(p) * heads + h] = mx;
        part_sum[size_t(p) * heads + h] = exp_shifted(sh, cnt, mx);
      }
      float* o = part_out.data() + size_t(p) * S;
      std::fill(o, o + S, 0.0f);
      for (int j = j0; j < j1; ++j)
        for (int h = 0; h < heads; ++h)
          axpy(scores[size_t(h) * cnt + (j - j0)], v + size_t(j) * S + h * d, o + h * d, d);
    }
  });
  Vec w(static_cast<size_t>(parts));
  for (int h = 0; h < heads; ++h) {
    float mx = -std::numeric_limits<float>::infinity();
    for (int p = 0; p < parts; ++p) mx = std::max(mx, part_max[size_t(p) * heads + h]);
    float total = 0;
    for (int p = 0; p < parts; ++p)
      total += (w[size_t(p)] = std::exp(part_max[size_t(p) * heads + h] - mx)) * part_sum[size_t(p) * heads + h];
    float* o = out + h * d;
    std::fill(o, o + d, 0.0f);
    for (int p = 0; p < parts; ++p) axpy(w[size_t(p)] / total, part_out.data() + size_t(p) * S + h * d, o, d);
  }
}

// Multi-head attention of n query rows over m key/value rows (row stride S). With causal set,
// query row i sees keys 0 .. n_past + i.
void attention(const float* q, int n, const float* k, const float* v, int m, int S, int heads, bool causal,
               int n_past, float* out, Pool& pool) {
  const int d = S / heads;
  const float scale = 1.0f / std::sqrt(float(d));
  if (n == 1) {
    single_query_attention(q, k, v, causal ? std::min(m, n_past + 1) : m, S, heads, out, pool);
    return;
  }
  // Tasks of (head, block of query rows), each with its own scores.
  constexpr int kBlock = 64;
  const int blocks = (n + kBlock - 1) / kBlock;
  pool.run(int64_t(heads) * blocks, 1, [&](int64_t t0, int64_t t1) {
    Vec scores(size_t(kBlock) * m);
    for (int64_t t = t0; t < t1; ++t) {
      const int h = int(t / blocks), r0 = int(t % blocks) * kBlock, rn = std::min(kBlock, n - r0);
      blas::sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rn, m, d, scale, q + size_t(r0) * S + h * d, S,
                  k + h * d, S, 0.0f, scores.data(), m);
      for (int r = 0; r < rn; ++r) {
        float* sr = scores.data() + size_t(r) * m;
        const int len = causal ? std::min(m, n_past + r0 + r + 1) : m;
        softmax(sr, len);
        for (int j = len; j < m; ++j) sr[j] = 0.0f;
      }
      blas::sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rn, d, m, 1.0f, scores.data(), m, v + h * d, S, 0.0f,
                  out + size_t(r0) * S + h * d, S);
    }
  });
}

void add_into(float* x, const float* y, size_t n) {
  for (size_t i = 0; i < n; ++i) x[i] += y[i];
}

// x += MLP(LN(x)) over rows; h [rows][S] and a [rows][4S] are its scratch, `wide` as linear's.
template <class Block>
void mlp_block(const Block& b, float* x, int rows, int S, float* h, float* a, Pool& pool, float* wide = nullptr) {
  layer_norm(x, rows, S, b.mlp_ln_w, b.mlp_ln_b, h, pool);
  linear(h, rows, S, b.mlp0_w, &b.mlp0_b, 4 * S, a, pool, &b.mlp0_h, Then::gelu, wide);
  linear(a, rows, 4 * S, b.mlp2_w, &b.mlp2_b, S, x, pool, &b.mlp2_h, Then::add, wide);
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
  const size_t TS = size_t(T) * S;

  // One scratch block for the whole window, its parts reused from pass to pass:
  //   convolutions: h1 [T1][S] | col [T1][3C] for conv1, then col [T][3S] for conv2
  //   blocks:       h | q | k | v | a, each [T][S]; the MLP's hidden [T][4S] over q .. a
  // and the widened weights of one product (f16 files).
  const size_t h1_size = size_t(T1) * S;
  const size_t col_size = std::max(size_t(T1) * C * 3, TS * 3);
  const size_t blocks_size = 5 * TS;
  const size_t wide_size = std::max({size_t(S) * C * 3, size_t(S) * S * 3, size_t(S) * S * 4});
  // Left uninitialised: every pass writes its part before the next reads it.
  const size_t parts_size = std::max(h1_size + col_size, blocks_size);
  const std::unique_ptr<float[]> scratch(new float[parts_size + wide_size]);
  float* wide = scratch.get() + parts_size;
  float* h1 = scratch.get();
  float* col = h1 + h1_size;

  // conv1 (kernel 3, pad 1) as a product: col[t][c*3 + k] = mel[position + t + k - 1][c].
  pool.run(T1, 1, [&](int64_t t0, int64_t t1) {
    for (int64_t t = t0; t < t1; ++t)
      for (int kk = 0; kk < 3; ++kk) {
        const int64_t tt = t + kk - 1;
        const int64_t f = position + tt;
        float* dst = col + t * C * 3 + kk;
        if (tt < 0 || tt >= T1 || f >= mel.n_frames) {
          for (int c = 0; c < C; ++c) dst[c * 3] = 0.0f;
          continue;
        }
        const float* src = mel.data.data() + f * C;
        for (int c = 0; c < C; ++c) dst[c * 3] = src[c];
      }
  });
  linear(col, T1, C * 3, m.conv1_w, &m.conv1_b, S, h1, pool, &m.conv1_h, Then::gelu, wide);

  // conv2 (kernel 3, stride 2, pad 1): col[t][c*3 + k] = h1[2t + k - 1][c].
  pool.run(T, 1, [&](int64_t t0, int64_t t1) {
    for (int64_t t = t0; t < t1; ++t)
      for (int kk = 0; kk < 3; ++kk) {
        const int64_t src_t = 2 * t + kk - 1;
        float* dst = col + t * S * 3 + kk;
        if (src_t < 0 || src_t >= T1) {
          for (int c = 0; c < S; ++c) dst[c * 3] = 0.0f;
          continue;
        }
        const float* src = h1 + src_t * S;
        for (int c = 0; c < S; ++c) dst[c * 3] = src[c];
      }
  });
  Vec x(TS);
  linear(col, T, S * 3, m.conv2_w, &m.conv2_b, S, x.data(), pool, &m.conv2_h, Then::gelu, wide);
  add_into(x.data(), m.enc_pos.data(), x.size());

  float* h = scratch.get();
  float *q = h + TS, *k = q + TS, *v = k + TS, *a = v + TS;
  for (const auto& b : m.enc) {
    layer_norm(x.data(), T, S, b.attn_ln_w, b.attn_ln_b, h, pool);
    linear(h, T, S, b.attn.q_w, &b.attn.q_b, S, q, pool, &b.attn.q_h, Then::store, wide);
    linear(h, T, S, b.attn.k_w, nullptr, S, k, pool, &b.attn.k_h, Then::store, wide);
    linear(h, T, S, b.attn.v_w, &b.attn.v_b, S, v, pool, &b.attn.v_h, Then::store, wide);
    attention(q, T, k, v, T, S, m.hp.n_audio_head, false, 0, a, pool);
    linear(a, T, S, b.attn.o_w, &b.attn.o_b, S, x.data(), pool, &b.attn.o_h, Then::add, wide);
    mlp_block(b, x.data(), T, S, h, q, pool, wide);
  }
  layer_norm(x.data(), T, S, m.ln_post_w, m.ln_post_b, x.data(), pool);
  return x;
}

void set_cross(const Model& m, const std::vector<float>& encoded, DecoderCache& cache, Pool& pool) {
  const int S = cache.state, T = cache.n_audio;
  Vec wide(size_t(S) * S);
  for (int l = 0; l < cache.n_layers; ++l) {
    const auto& c = m.dec[l].cross;
    float* k = cache.cross_k.data() + size_t(l) * T * S;
    float* v = cache.cross_v.data() + size_t(l) * T * S;
    linear(encoded.data(), T, S, c.k_w, nullptr, S, k, pool, &c.k_h, Then::store, wide.data());
    linear(encoded.data(), T, S, c.v_w, &c.v_b, S, v, pool, &c.v_h, Then::store, wide.data());
  }
}

std::vector<std::vector<float>> decode(const Model& m, DecoderCache& cache, const int* tokens, int n,
                                       int n_past, const std::vector<int>& rows, Pool& pool) {
  const int S = cache.state, T = cache.n_audio, V = m.hp.n_vocab;
  const size_t N = size_t(n) * S;
  Vec x(N), h(N), q(N), a(N), mlp(N * 4);
  // The widened weights of one product, shared by all of them (f16 files, prompts of several
  // tokens: single-token steps read the half-precision weights as they are).
  Vec wide(n > 1 && !m.dec.empty() && !m.dec[0].mlp0_h.empty() ? size_t(S) * S * 4 : 0);
  float* w = wide.empty() ? nullptr : wide.data();
  for (int i = 0; i < n; ++i) {
    const size_t row = size_t(tokens[i]) * S;
    const float* p = m.dec_pos.data() + size_t(n_past + i) * S;
    for (int j = 0; j < S; ++j) {
      const float e = m.tok_emb_half.empty() ? m.tok_emb[row + j] : half_to_float(m.tok_emb_half[row + j]);
      x[size_t(i) * S + j] = e + p[j];
    }
  }
  for (int l = 0; l < cache.n_layers; ++l) {
    const auto& b = m.dec[l];
    float* kc = cache.k.data() + size_t(l) * cache.n_ctx * S;
    float* vc = cache.v.data() + size_t(l) * cache.n_ctx * S;
    layer_norm(x.data(), n, S, b.attn_ln_w, b.attn_ln_b, h.data(), pool);
    float* k_new = kc + size_t(n_past) * S;
    float* v_new = vc + size_t(n_past) * S;
    if (n == 1) {
      // One pass for the three products of the one row.
      matvec({row_product(b.attn.q_w, &b.attn.q_h, S, q.data()), row_product(b.attn.k_w, &b.attn.k_h, S, k_new),
              row_product(b.attn.v_w, &b.attn.v_h, S, v_new)},
             S, h.data(), pool);
      add_into(q.data(), b.attn.q_b.data(), size_t(S));
      add_into(v_new, b.attn.v_b.data(), size_t(S));
    } else {
      linear(h.data(), n, S, b.attn.q_w, &b.attn.q_b, S, q.data(), pool, &b.attn.q_h, Then::store, w);
      linear(h.data(), n, S, b.attn.k_w, nullptr, S, k_new, pool, &b.attn.k_h, Then::store, w);
      linear(h.data(), n, S, b.attn.v_w, &b.attn.v_b, S, v_new, pool, &b.attn.v_h, Then::store, w);
    }
    attention(q.data(), n, kc, vc, n_past + n, S, m.hp.n_text_head, true, n_past, a.data(), pool);
    linear(a.data(), n, S, b.attn.o_w, &b.attn.o_b, S, x.data(), pool, &b.attn.o_h, Then::add, w);

    layer_norm(x.data(), n, S, b.cross_ln_w, b.cross_ln_b, h.data(), pool);
    linear(h.data(), n, S, b.cross.q_w, &b.cross.q_b, S, q.data(), pool, &b.cross.q_h, Then::store, w);
    attention(q.data(), n, cache.cross_k.data() + size_t(l) * T * S, cache.cross_v.data() + size_t(l) * T * S,
              T, S, m.hp.n_text_head, false, 0, a.data(), pool);
    linear(a.data(), n, S, b.cross.o_w, &b.cross.o_b, S, x.data(), pool, &b.cross.o_h, Then::add, w);

    mlp_block(b, x.data(), n, S, h.data(), mlp.data(), pool, w);
  }
  std::vector<std::vector<float>> out;
  for (int r : rows) {
    Vec hr(S);
    layer_norm(x.data() + size_t(r) * S, 1, S, m.dec_ln_w, m.dec_ln_b, hr.data(), pool);
    std::vector<float> logits(static_cast<size_t>(V));
    matvec({row_product(m.tok_emb, &m.tok_emb_half, V, logits.data())}, S, hr.data(), pool);
    out.push_back(std::move(logits));
  }
  return out;
}

}  // namespace whisper
