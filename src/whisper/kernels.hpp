#pragma once
// Vector kernels: single-row products (decoder steps), where a BLAS call costs more than the
// arithmetic, and the element-wise exp/tanh passes. AVX2/FMA when the CPU has it.
#include <cstdint>
#include <initializer_list>

namespace whisper {

class Pool;

float dot(const float* a, const float* b, int n);
void axpy(float a, const float* x, float* y, int n);  // y += a x

// In place: x = softmax(x); x = GELU(x) in its tanh form.
void softmax(float* x, int n);
// In place: x[i] = exp(x[i] - shift); returns their sum.
float exp_shifted(float* x, int n, float shift);
// Σ exp(x[i] - shift); -inf entries add nothing.
float sum_exp(const float* x, int n, float shift);
void gelu(float* x, int64_t n);

// One single-row product: y[r] = W[r] · x for a row-major W [rows][cols], read from `half`
// when it is set (half precision), else from `w`.
struct RowProduct {
  const float* w = nullptr;
  const uint16_t* half = nullptr;
  int rows = 0;
  float* y = nullptr;
};
// Products of one x of `cols`, their rows together split over the pool in one pass.
void matvec(std::initializer_list<RowProduct> products, int cols, const float* x, Pool& pool);
// f[i] = h[i] from half precision, split over the pool.
void widen(const uint16_t* h, float* f, int64_t n, Pool& pool);

}  // namespace whisper
