/*
 * Reads the wall clock, as a count or as formatted text.
 */
#include "util/time.hpp"

#include <chrono>
#include <ctime>

namespace util {

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string local_timestamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // Fills this call's own tm, so threads calling at once share no static buffer.
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace util
