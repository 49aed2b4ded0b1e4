/*
 * Finds the two matrix products in a shared library at run time and forwards calls to them. The
 * first use of load, sgemm or dgemm opens the library, and the outcome, function pointers or error
 * text, is kept for later calls. On failure load returns the reason, while the products abort.
 */
#include "whisper/blas.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace whisper::blas {

namespace {

constexpr const char* kLibrary = "libopenblas.so.0";

struct Api {
  decltype(&cblas_sgemm) sgemm = nullptr;
  decltype(&cblas_dgemm) dgemm = nullptr;
  std::string error;  // empty once loaded
};

template <class F>
F symbol(void* lib, const char* name) {
  return reinterpret_cast<F>(::dlsym(lib, name));
}

// The library stays loaded for the life of the process.
Api load_api() {
  hold_to_one_thread();
  Api api;
  void* lib = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* e = ::dlerror();
    // dlerror may return null, which a std::string cannot be built from, so the library name
    // stands in.
    api.error = e ? e : kLibrary;
    return api;
  }
  api.sgemm = symbol<decltype(api.sgemm)>(lib, "cblas_sgemm");
  api.dgemm = symbol<decltype(api.dgemm)>(lib, "cblas_dgemm");
  auto set_threads = symbol<void (*)(int)>(lib, "openblas_set_num_threads");
  // One missing symbol fails the whole load, so an empty error means all three were found.
  if (!api.sgemm || !api.dgemm || !set_threads) {
    api.error = std::string(kLibrary) + " lacks the matrix products";
    return api;
  }
  set_threads(1);  // also when something else in the process loaded it first
  return api;
}

const Api& api() {
  // Concurrent first callers wait for a single load_api run; a failed load is kept too and not
  // retried.
  static const Api loaded = load_api();
  return loaded;
}

// The engine's products run only after a state was made, which checked the library.
const Api& checked() {
  const Api& a = api();
  if (!a.error.empty()) {
    std::fprintf(stderr, "[tolvik] OpenBLAS could not be loaded: %s\n", a.error.c_str());
    std::abort();
  }
  return a;
}

}  // namespace

void hold_to_one_thread() {
  const char* now = std::getenv("OPENBLAS_NUM_THREADS");
  // Writes only when the value differs, so once it is 1 the repeat call from load_api leaves the
  // environment untouched.
  if (!now || std::strcmp(now, "1") != 0) ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
}

util::Status load() {
  const Api& a = api();
  if (!a.error.empty()) return util::fail("OpenBLAS could not be loaded: " + a.error);
  return {};
}

void sgemm(CBLAS_ORDER order, CBLAS_TRANSPOSE ta, CBLAS_TRANSPOSE tb, blasint m, blasint n, blasint k, float alpha,
           const float* a, blasint lda, const float* b, blasint ldb, float beta, float* c, blasint ldc) {
  checked().sgemm(order, ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void dgemm(CBLAS_ORDER order, CBLAS_TRANSPOSE ta, CBLAS_TRANSPOSE tb, blasint m, blasint n, blasint k, double alpha,
           const double* a, blasint lda, const double* b, blasint ldb, double beta, double* c, blasint ldc) {
  checked().dgemm(order, ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

}  // namespace whisper::blas
