// An AI service's error response. Input: two bytes of HTTP status, one byte giving the length
// of the "retry-after" value (255: no header), that value, then the body.
#include <cstdlib>

#include "claude/error.hpp"
#include "scratch.hpp"
#include "util/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint16_t status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  std::string_view rest = fuzz::text_of(data + 3, size - 3);
  std::optional<std::string_view> retry_after;
  if (data[2] != 255) {
    retry_after = rest.substr(0, data[2]);
    rest.remove_prefix(retry_after->size());
  }
  claude::AiError e = claude::read_error_response(status, retry_after, rest);
  if (!util::is_valid_utf8(claude::text(e))) std::abort();  // the text the page shows
  return 0;
}
