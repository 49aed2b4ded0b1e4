#pragma once
// Failures are values: an operation returns its result or the user-facing message text.
#include <string>
#include <tl/expected.hpp>

namespace util {

template <class T>
using Result = tl::expected<T, std::string>;

using Status = tl::expected<void, std::string>;

inline tl::unexpected<std::string> fail(std::string message) { return tl::unexpected<std::string>(std::move(message)); }

}  // namespace util
