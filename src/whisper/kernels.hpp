#pragma once
// Vector kernels for single-row products (decoder steps), where the BLAS call overhead and
// its matrix-vector path cost more than the arithmetic. AVX2/FMA when the CPU has it.
#include <cstdint>

namespace whisper {

class Pool;

float dot(const float* a, const float* b, int n);
float dot_half(const uint16_t* a, const float* b, int n);

// y[r] = W[r] · x for a row-major W [rows][cols], rows split over the pool.
void matvec(const float* w, int rows, int cols, const float* x, float* y, Pool& pool);
void matvec_half(const uint16_t* w, int rows, int cols, const float* x, float* y, Pool& pool);

}  // namespace whisper
