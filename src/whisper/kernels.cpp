/*
 * Small vector kernels for the decoder: dot products, softmax, exponential sums, GELU and
 * half-precision conversion. Each public kernel asks once-computed CPU flags which version to run,
 * AVX2 code or a plain loop, so one binary runs on both kinds of x86-64 CPU and on other
 * platforms. The AVX2 versions handle 8 or 16 floats at a time with unaligned loads and finish the
 * remainder one by one, so any length and alignment works. matvec and widen split their work over
 * the pool, with no two parts writing the same element.
 */
#include "whisper/kernels.hpp"

#include <algorithm>
#include <cmath>

#include "whisper/model.hpp"
#include "whisper/pool.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace whisper {

namespace {

float dot_plain(const float* a, const float* b, int n) {
  // Eight separate sums let the compiler use vector registers without reordering float additions,
  // which it may not do by default.
  float s[8] = {};
  int i = 0;
  for (; i + 8 <= n; i += 8)
    for (int k = 0; k < 8; ++k) s[k] += a[i + k] * b[i + k];
  float t = 0;
  for (; i < n; ++i) t += a[i] * b[i];
  return t + ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

float dot_half_plain(const uint16_t* a, const float* b, int n) {
  float t = 0;
  for (int i = 0; i < n; ++i) t += half_to_float(a[i]) * b[i];
  return t;
}

constexpr float kGeluC = 0.7978845608028654f;  // sqrt(2/pi)

float exp_shifted_plain(float* x, int n, float shift) {
  float sum = 0;
  for (int i = 0; i < n; ++i) sum += (x[i] = std::exp(x[i] - shift));
  return sum;
}

// Subtracting the maximum makes the largest term 1, so nothing overflows and the sum is at least 1
// before it is inverted.
void softmax_plain(float* x, int n) {
  float mx = -INFINITY;
  for (int i = 0; i < n; ++i) mx = std::max(mx, x[i]);
  const float inv = 1.0f / exp_shifted_plain(x, n, mx);
  for (int i = 0; i < n; ++i) x[i] *= inv;
}

void gelu_plain(float* x, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    const float v = x[i];
    x[i] = 0.5f * v * (1.0f + std::tanh(kGeluC * (v + 0.044715f * v * v * v)));
  }
}

#if defined(__x86_64__)
// exp to about 2 ulp over the float range (range reduction by ln 2, degree-6 polynomial).
__attribute__((target("avx2,fma"))) __m256 exp8(__m256 x) {
  // The bounds keep the exponent built below valid: 88.3 gives fx = 127 and -87.3 gives fx = -126,
  // the limits of normal floats. A result is therefore never exactly 0 or infinite, even for an
  // infinite input.
  x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-87.3f)), _mm256_set1_ps(88.3f));
  // fx is the power of two nearest to x, which leaves a remainder of at most about ln 2 / 2 =
  // 0.35. For x = 1, fx is 1, the remainder 0.307, and the result 1.359 * 2 = 2.718.
  const __m256 fx = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                    _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  // ln 2 is subtracted in two parts, 0.693359375 and then a small correction, as a single float
  // constant would lose low bits of the remainder when fx is large.
  x = _mm256_fnmadd_ps(fx, _mm256_set1_ps(0.693359375f), x);
  x = _mm256_fnmadd_ps(fx, _mm256_set1_ps(-2.12194440e-4f), x);
  __m256 y = _mm256_set1_ps(1.9875691500e-4f);
  y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(1.3981999507e-3f));
  y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(8.3334519073e-3f));
  y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(4.1665795894e-2f));
  y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(1.6666665459e-1f));
  y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(5.0000001201e-1f));
  // The last step adds 1 + x exactly as it stands, so the fitted coefficients only shape the terms
  // from x squared upwards.
  y = _mm256_fmadd_ps(y, _mm256_mul_ps(x, x), _mm256_add_ps(x, _mm256_set1_ps(1.0f)));
  // Builds 2^fx directly as float bits: the exponent field starts at bit 23 and is biased by 127,
  // so fx = 1 gives 128 << 23, which is 2.0.
  const __m256i e = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(fx), _mm256_set1_epi32(127)), 23);
  return _mm256_mul_ps(y, _mm256_castsi256_ps(e));
}

// Halves the vector three times, 8 to 4 to 2 to 1, keeping the larger value of each pair.
__attribute__((target("avx2,fma"))) float hmax(__m256 v) {
  __m128 m = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  m = _mm_max_ps(m, _mm_movehl_ps(m, m));
  m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
  return _mm_cvtss_f32(m);
}

// Declared ahead because the exponential sums use it before its definition below.
__attribute__((target("avx2,fma"))) float hsum(__m256 v);

__attribute__((target("avx2,fma"))) float exp_shifted_avx2(float* x, int n, float shift) {
  const __m256 s8 = _mm256_set1_ps(shift);
  __m256 vs = _mm256_setzero_ps();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 e = exp8(_mm256_sub_ps(_mm256_loadu_ps(x + i), s8));
    _mm256_storeu_ps(x + i, e);
    vs = _mm256_add_ps(vs, e);
  }
  float sum = hsum(vs);
  for (; i < n; ++i) sum += (x[i] = std::exp(x[i] - shift));
  return sum;
}

__attribute__((target("avx2,fma"))) void softmax_avx2(float* x, int n) {
  int i = 0;
  // Starting from -inf lets an input shorter than 8 pass through, its maximum then coming from the
  // scalar loop alone.
  __m256 vm = _mm256_set1_ps(-INFINITY);
  for (; i + 8 <= n; i += 8) vm = _mm256_max_ps(vm, _mm256_loadu_ps(x + i));
  float mx = hmax(vm);
  for (; i < n; ++i) mx = std::max(mx, x[i]);
  const float inv = 1.0f / exp_shifted_avx2(x, n, mx);
  const __m256 inv8 = _mm256_set1_ps(inv);
  // The index starts again at 0, as this is a second pass over the values that exp_shifted_avx2
  // has just overwritten.
  for (i = 0; i + 8 <= n; i += 8) _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_loadu_ps(x + i), inv8));
  for (; i < n; ++i) x[i] *= inv;
}

__attribute__((target("avx2,fma"))) void axpy_avx2(float a, const float* x, float* y, int n) {
  const __m256 a8 = _mm256_set1_ps(a);
  int i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(y + i, _mm256_fmadd_ps(a8, _mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i)));
  for (; i < n; ++i) y[i] += a * x[i];
}

// Like exp_shifted_avx2, but leaves x unchanged and drops negligible terms. log_softmax relies on
// this, as its banned tokens are -inf and must add nothing.
__attribute__((target("avx2,fma"))) float sum_exp_avx2(const float* x, int n, float shift) {
  // Lies above exp8's own lower bound of -87.3, so no value that is kept has been clamped. A
  // dropped term is below 1.7e-38, nothing beside a sum of at least 1.
  const __m256 s8 = _mm256_set1_ps(shift), floor8 = _mm256_set1_ps(-87.0f);
  __m256 acc = _mm256_setzero_ps();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(x + i), s8);
    // exp8 clamps its argument, so mask what lies below the float range (-inf included).
    const __m256 keep = _mm256_cmp_ps(d, floor8, _CMP_GE_OQ);
    acc = _mm256_add_ps(acc, _mm256_and_ps(exp8(d), keep));
  }
  float t = hsum(acc);
  for (; i < n; ++i) t += std::exp(x[i] - shift);
  return t;
}

__attribute__((target("avx2,fma"))) void gelu_avx2(float* x, int64_t n) {
  int64_t i = 0;
  const __m256 one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f), half = _mm256_set1_ps(0.5f);
  for (; i + 8 <= n; i += 8) {
    const __m256 v = _mm256_loadu_ps(x + i);
    const __m256 v3 = _mm256_mul_ps(_mm256_mul_ps(v, v), v);
    // The fused multiply-add forms v + 0.044715 v^3. For v = 1, u is 0.834, its tanh 0.682, and
    // the result 0.5 * 1.682 = 0.841.
    const __m256 u = _mm256_mul_ps(_mm256_set1_ps(kGeluC), _mm256_fmadd_ps(_mm256_set1_ps(0.044715f), v3, v));
    // tanh(u) = 1 - 2 / (exp(2u) + 1)
    const __m256 t = _mm256_sub_ps(one, _mm256_div_ps(two, _mm256_add_ps(exp8(_mm256_mul_ps(two, u)), one)));
    _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_mul_ps(half, v), _mm256_add_ps(one, t)));
  }
  // At most 7 values are left for the scalar form, which uses the same formula.
  gelu_plain(x + i, n - i);
}

__attribute__((target("avx2,fma"))) float hsum(__m256 v) {
  __m128 lo = _mm256_castps256_ps128(v), hi = _mm256_extractf128_ps(v, 1);
  lo = _mm_add_ps(lo, hi);
  lo = _mm_add_ps(lo, _mm_movehl_ps(lo, lo));
  lo = _mm_add_ss(lo, _mm_shuffle_ps(lo, lo, 1));
  return _mm_cvtss_f32(lo);
}

__attribute__((target("avx2,fma"))) float dot_avx2(const float* a, const float* b, int n) {
  // Two sums are kept because a fused multiply-add takes several cycles; with one sum, each step
  // would have to wait for the one before. For n = 30, 16 values go through the pair, 8 through s0
  // alone and 6 through the scalar loop.
  __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
    s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
  }
  for (; i + 8 <= n; i += 8) s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
  float t = hsum(_mm256_add_ps(s0, s1));
  for (; i < n; ++i) t += a[i] * b[i];
  return t;
}

// Widens each group of 8 halves to floats in registers just before use, so the weights are read at
// half the memory traffic. There is no 8-wide step after the main loop: for n = 30, the last 14
// values are converted one by one.
__attribute__((target("avx2,fma,f16c"))) float dot_half_avx2(const uint16_t* a, const float* b, int n) {
  __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256 a0 = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
    const __m256 a1 = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 8)));
    s0 = _mm256_fmadd_ps(a0, _mm256_loadu_ps(b + i), s0);
    s1 = _mm256_fmadd_ps(a1, _mm256_loadu_ps(b + i + 8), s1);
  }
  float t = hsum(_mm256_add_ps(s0, s1));
  for (; i < n; ++i) t += half_to_float(a[i]) * b[i];
  return t;
}

__attribute__((target("avx2,fma,f16c"))) void widen_avx2(const uint16_t* h, float* f, int64_t n) {
  int64_t i = 0;
  for (; i + 8 <= n; i += 8)
    _mm256_storeu_ps(f + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i))));
  for (; i < n; ++i) f[i] = half_to_float(h[i]);
}

bool has_avx2() {
  // A static local is initialised once, even when several threads arrive together; later calls
  // only read the flag.
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return yes;
}

bool has_f16c() {
  static const bool yes = [] {
    // CPUID leaf 1 names it; not every compiler knows "f16c" for __builtin_cpu_supports.
    unsigned a = 0, b = 0, c = 0, d = 0;
    // AVX2 and FMA are required too, because the functions chosen by this flag use all three. The
    // CPUID call returns 0 when the leaf does not exist, which also counts as no.
    return has_avx2() && __get_cpuid(1, &a, &b, &c, &d) && (c & bit_F16C) != 0;
  }();
  return yes;
}
#endif

float dot_half(const uint16_t* a, const float* b, int n) {
#if defined(__x86_64__)
  if (has_f16c()) return dot_half_avx2(a, b, n);
#endif
  return dot_half_plain(a, b, n);
}

}  // namespace

void softmax(float* x, int n) {
#if defined(__x86_64__)
  if (has_avx2()) return softmax_avx2(x, n);
#endif
  softmax_plain(x, n);
}

float exp_shifted(float* x, int n, float shift) {
#if defined(__x86_64__)
  if (has_avx2()) return exp_shifted_avx2(x, n, shift);
#endif
  return exp_shifted_plain(x, n, shift);
}

void axpy(float a, const float* x, float* y, int n) {
#if defined(__x86_64__)
  if (has_avx2()) return axpy_avx2(a, x, y, n);
#endif
  for (int i = 0; i < n; ++i) y[i] += a * x[i];
}

float sum_exp(const float* x, int n, float shift) {
#if defined(__x86_64__)
  if (has_avx2()) return sum_exp_avx2(x, n, shift);
#endif
  float t = 0;
  for (int i = 0; i < n; ++i) t += std::exp(x[i] - shift);
  return t;
}

void gelu(float* x, int64_t n) {
#if defined(__x86_64__)
  if (has_avx2()) return gelu_avx2(x, n);
#endif
  gelu_plain(x, n);
}

float dot(const float* a, const float* b, int n) {
#if defined(__x86_64__)
  if (has_avx2()) return dot_avx2(a, b, n);
#endif
  return dot_plain(a, b, n);
}

// Numbers the rows of all products as one range and hands out parts of it, so several small
// products cost only one pass over the pool. x is only read, and each row writes its own y[r], so
// parts need no lock; the outputs must not overlap each other or x.
void matvec(std::initializer_list<RowProduct> products, int cols, const float* x, Pool& pool) {
  int64_t rows = 0;
  for (const RowProduct& p : products) rows += p.rows;
  // Parts of at least 32 KiB of half-precision weights: the smallest product of a decoder step
  // still goes to most threads, and claiming a part stays cheap beside reading it.
  pool.run(rows, (1 << 14) / std::max(1, cols), [&](int64_t r0, int64_t r1) {
    int64_t first = 0;  // of the product below
    for (const RowProduct& p : products) {
      // Cuts the part down to this product's own rows. With products of 10 and 6 rows, the part
      // 8..13 gives rows 8 and 9 of the first and rows 0 to 2 of the second. A product outside the
      // part gets e <= b, and its loop does not run.
      const int64_t b = std::max(r0, first) - first, e = std::min(r1, first + p.rows) - first;
      first += p.rows;
      if (p.half)
        for (int64_t r = b; r < e; ++r) p.y[r] = dot_half(p.half + r * cols, x, cols);
      else
        for (int64_t r = b; r < e; ++r) p.y[r] = dot(p.w + r * cols, x, cols);
    }
  });
}

void widen(const uint16_t* h, float* f, int64_t n, Pool& pool) {
  // Parts of 65536 values keep the cost of handing out work small beside the conversion; each part
  // moves both pointers to its own start.
  pool.run(n, 1 << 16, [&](int64_t i0, int64_t i1) {
#if defined(__x86_64__)
    if (has_f16c()) return widen_avx2(h + i0, f + i0, i1 - i0);
#endif
    for (int64_t i = i0; i < i1; ++i) f[i] = half_to_float(h[i]);
  });
}

}  // namespace whisper
