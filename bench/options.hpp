#pragma once
// Options of the benchmark programs that come before Google Benchmark's own.
#include <cstring>
#include <string>

namespace benchopt {

// True when `arg` is "--name=value"; the value goes to `out`.
inline bool take(const char* arg, const char* name, std::string& out) {
  std::size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  out = arg + n + 1;
  return true;
}

}  // namespace benchopt
