#pragma once
#include <cstdint>
#include <string>

namespace util {

// Unix milliseconds from the UTC clock, rounded down.
std::int64_t now_ms();

// The local time now, as "%Y-%m-%d %H:%M:%S".
std::string local_timestamp();

}  // namespace util
