#include "util/cpus.hpp"

#include <sched.h>

#include <cerrno>
#include <thread>

namespace util {

unsigned usable_cpus() {
  // The set grows until it is large enough for the kernel's processor numbers.
  for (int n = 1024; n <= (1 << 16); n *= 2) {
    cpu_set_t* set = CPU_ALLOC(n);
    if (!set) break;
    const std::size_t size = CPU_ALLOC_SIZE(n);
    CPU_ZERO_S(size, set);
    const bool read = sched_getaffinity(0, size, set) == 0;
    const int err = errno;
    const int count = read ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (count > 0) return static_cast<unsigned>(count);
    if (read || err != EINVAL) break;
  }
  return std::thread::hardware_concurrency();
}

}  // namespace util
