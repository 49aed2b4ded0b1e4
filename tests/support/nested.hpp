#pragma once
// JSON texts nested to a chosen depth, for the readers' depth bound.
#include <cstddef>
#include <string>

namespace testsupport {

// `levels` arrays inside each other: "[[...]]".
inline std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

}  // namespace testsupport
