#pragma once
// OpenBLAS, for the engine's matrix products: loaded when the engine first needs it, not linked,
// and held to one thread of its own (the engine's pool runs the parallel passes). The library
// starts its threads while it loads, so their count has to be in place before that: a linked
// library would have started one per processor before the program's first line ran.
#include <cblas.h>

#include "util/result.hpp"

namespace whisper::blas {

// Puts OpenBLAS's thread count in the environment for a library not yet loaded. Loading does it
// too; a program calls it first while it has one thread, since setting the environment races
// other threads that read it.
void hold_to_one_thread();

// Loads the library once; the reason when it cannot be loaded.
util::Status load();

// cblas_sgemm and cblas_dgemm of the loaded library (loaded here if need be).
void sgemm(CBLAS_ORDER order, CBLAS_TRANSPOSE ta, CBLAS_TRANSPOSE tb, blasint m, blasint n, blasint k, float alpha,
           const float* a, blasint lda, const float* b, blasint ldb, float beta, float* c, blasint ldc);
void dgemm(CBLAS_ORDER order, CBLAS_TRANSPOSE ta, CBLAS_TRANSPOSE tb, blasint m, blasint n, blasint k, double alpha,
           const double* a, blasint lda, const double* b, blasint ldb, double beta, double* c, blasint ldc);

}  // namespace whisper::blas
