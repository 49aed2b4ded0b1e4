#include "whisper/kernels.hpp"

#include <algorithm>

#include "whisper/model.hpp"
#include "whisper/pool.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace whisper {

namespace {

float dot_plain(const float* a, const float* b, int n) {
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

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) float hsum(__m256 v) {
  __m128 lo = _mm256_castps256_ps128(v), hi = _mm256_extractf128_ps(v, 1);
  lo = _mm_add_ps(lo, hi);
  lo = _mm_add_ps(lo, _mm_movehl_ps(lo, lo));
  lo = _mm_add_ss(lo, _mm_shuffle_ps(lo, lo, 1));
  return _mm_cvtss_f32(lo);
}

__attribute__((target("avx2,fma"))) float dot_avx2(const float* a, const float* b, int n) {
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

bool has_avx2() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return yes;
}

bool has_f16c() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return has_avx2() && __builtin_cpu_supports("f16c");
  }();
  return yes;
}
#endif

}  // namespace

float dot(const float* a, const float* b, int n) {
#if defined(__x86_64__)
  if (has_avx2()) return dot_avx2(a, b, n);
#endif
  return dot_plain(a, b, n);
}

float dot_half(const uint16_t* a, const float* b, int n) {
#if defined(__x86_64__)
  if (has_f16c()) return dot_half_avx2(a, b, n);
#endif
  return dot_half_plain(a, b, n);
}

void matvec(const float* w, int rows, int cols, const float* x, float* y, Pool& pool) {
  pool.run(rows, (1 << 16) / std::max(1, cols), [&](int64_t r0, int64_t r1) {
    for (int64_t r = r0; r < r1; ++r) y[r] = dot(w + r * cols, x, cols);
  });
}

void matvec_half(const uint16_t* w, int rows, int cols, const float* x, float* y, Pool& pool) {
  pool.run(rows, (1 << 16) / std::max(1, cols), [&](int64_t r0, int64_t r1) {
    for (int64_t r = r0; r < r1; ++r) y[r] = dot_half(w + r * cols, x, cols);
  });
}

}  // namespace whisper
