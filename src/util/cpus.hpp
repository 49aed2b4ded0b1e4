#pragma once

namespace util {

// The processors this process may run on (its CPU affinity); the machine's count when the
// affinity cannot be read; 0 when neither is known.
unsigned usable_cpus();

}  // namespace util
