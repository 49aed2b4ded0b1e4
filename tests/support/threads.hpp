#pragma once
// The threads of this process, as the kernel lists them (an ended thread is gone from the list
// even before it is joined).
#include <cstddef>
#include <filesystem>

namespace testsupport {

inline std::size_t process_threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace testsupport
