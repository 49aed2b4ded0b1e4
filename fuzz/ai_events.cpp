// A streamed AI answer: the bytes of a response body through the event parser and one
// dialect's event reader (the first byte chooses: even Anthropic, odd OpenAI-compatible).
#include "claude/dialect.hpp"
#include "claude/sse.hpp"
#include "scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool openai = data[0] & 1;
  claude::SseParser parser;
  claude::AiReply acc;
  for (const auto& event : parser.feed(fuzz::text_of(data + 1, size - 1))) {
    claude::Applied a = openai ? claude::apply_openai_event(event, acc) : claude::apply_event(event, acc);
    if (std::holds_alternative<claude::AiError>(a)) break;
  }
  (void)claude::to_json(acc);
  return 0;
}
