// The server-sent-events parser: however the network cuts the bytes, the same events come out.
// The first byte of the input chooses where the body is cut in two.
#include <cstdlib>

#include "claude/sse.hpp"
#include "scratch.hpp"

namespace {

std::vector<std::string> dumps(const std::vector<util::json>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(util::dump(v));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view body = fuzz::text_of(data + 1, size - 1);
  std::size_t cut = body.empty() ? 0 : data[0] % (body.size() + 1);
  claude::SseParser whole, parts;
  auto expected = dumps(whole.feed(body));
  auto got = dumps(parts.feed(body.substr(0, cut)));
  for (auto& v : dumps(parts.feed(body.substr(cut)))) got.push_back(std::move(v));
  if (got != expected || whole.pending() != parts.pending()) std::abort();
  return 0;
}
