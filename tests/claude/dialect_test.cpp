/*
 * Pins down the JSON and headers sent to two chat dialects and the way their streamed events are
 * folded back into one reply. The request tests build a request from settings, a target and
 * messages, then compare address, headers and body exactly. The image test checks how pictures are
 * merged into the messages before sending. The stream tests feed parsed events through apply_all,
 * which carries one reply from event to event, so a case's order of events matters. No network is
 * used: requests are inspected, not sent.
 */
#include "claude/dialect.hpp"

#include <gtest/gtest.h>

using namespace claude;
using util::json;

namespace {

// Keeps order and duplicates, so a comparison with the result also fails on a reordered, repeated
// or differently capitalised header.
std::vector<std::pair<std::string, std::string>> headers_of(const http::Request& r) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& h : r.headers) out.emplace_back(h.name, h.value);
  return out;
}

// The tier stays "fast" even for deep cases; the tests choose the deep effort through the third
// member of Target instead.
AiRequest request(json messages, std::optional<std::string> system = std::nullopt,
                  std::optional<std::uint32_t> max_tokens = std::nullopt) {
  AiRequest r;
  r.request_id = "r1";
  r.tier = "fast";
  r.messages = std::move(messages);
  r.system = std::move(system);
  r.max_tokens = max_tokens;
  return r;
}

// The keys stand here as role, content, while the expected bodies have content first, because the
// JSON object sorts its keys when dumped.
const json kHello = json::parse(R"([{"role":"user","content":"Hi"}])");

// The body is compared as text, so an optional field must be missing altogether, not null or
// empty. Without max_tokens the request carries 16000; a given 5 goes through unchanged. An effort
// of "none" or "" drops output_config, but the match is case-sensitive, so "None" is sent. A blank
// system text is dropped, while a padded one is sent with its spaces.
TEST(AnthropicRequest, HeadersAndCompactSortedBody) {
  struct Case {
    const char* what;
    std::string workspace;
    std::string effort;
    bool deep;
    std::optional<std::string> system;
    std::optional<std::uint32_t> max_tokens;
    // Empty means that the header must be absent. The workspace is trimmed first, so "  ws-1 " is
    // sent as "ws-1" and blanks alone send no header.
    std::optional<std::string> workspace_header;
    std::string body;
  } cases[] = {
      {"defaults", "", "low", false, std::nullopt, std::nullopt, std::nullopt,
       R"({"max_tokens":16000,"messages":[{"content":"Hi","role":"user"}],"model":"m","output_config":{"effort":"low"},"stream":true})"},
      {"workspace of blanks, effort none, blank system", "  \t", "none", false, " \n ", 5, std::nullopt,
       R"({"max_tokens":5,"messages":[{"content":"Hi","role":"user"}],"model":"m","stream":true})"},
      {"padded workspace, empty effort, padded system", "  ws-1 ", "", false, "  Be brief. ", std::nullopt, "ws-1",
       R"({"max_tokens":16000,"messages":[{"content":"Hi","role":"user"}],"model":"m","stream":true,"system":"  Be brief. "})"},
      {"capital None is an effort", "", "None", false, std::nullopt, std::nullopt, std::nullopt,
       R"({"max_tokens":16000,"messages":[{"content":"Hi","role":"user"}],"model":"m","output_config":{"effort":"None"},"stream":true})"},
      {"deep tier takes the deep effort", "", "max", true, std::nullopt, std::nullopt, std::nullopt,
       R"({"max_tokens":16000,"messages":[{"content":"Hi","role":"user"}],"model":"m","output_config":{"effort":"max"},"stream":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The effort setting that the case does not use is set to "other", so a body built from the
    // wrong one cannot match.
    Settings s;
    s.anthropic_workspace_id = c.workspace;
    (c.deep ? s.deep_effort : s.fast_effort) = c.effort;
    (c.deep ? s.fast_effort : s.deep_effort) = "other";
    auto r = anthropic_request(s, Target{"m", "sk-1", c.deep}, request(kHello, c.system, c.max_tokens), kHello,
                               "https://origin.test");
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, "https://origin.test/v1/messages");
    // The list is complete and ordered; the workspace header, when there is one, comes last.
    std::vector<std::pair<std::string, std::string>> want = {
        {"content-type", "application/json"}, {"x-api-key", "sk-1"}, {"anthropic-version", "2026-10-21"}};
    if (c.workspace_header) want.emplace_back("anthropic-workspace-id", *c.workspace_header);
    EXPECT_EQ(headers_of(r), want);
    EXPECT_EQ(r.body, c.body);
  }
}

TEST(OpenAiRequest, AddressHeadersAndBody) {
  struct Case {
    std::string base;
    std::string url;
  } cases[] = {
      {" https://llm.test/v1// ", "https://llm.test/v1/chat/completions"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/chat/completions"},
      {"", "/chat/completions"},
  };
  for (const auto& c : cases) {
    Settings s;
    s.openai_base_url = c.base;
    s.anthropic_workspace_id = "ws";  // never sent in this dialect
    // The limit of 99 and the deep flag are passed in to show that neither appears in this
    // dialect's body. The system text becomes the first message, with its padding kept.
    auto r = openai_request(s, Target{"gpt", "sk-2", true}, request(kHello, "  Sys ", 99), kHello);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, c.url);
    EXPECT_EQ(headers_of(r), (std::vector<std::pair<std::string, std::string>>{
                                 {"content-type", "application/json"}, {"Authorization", "Bearer sk-2"}}));
    EXPECT_EQ(r.body,
              R"({"messages":[{"content":"  Sys ","role":"system"},{"content":"Hi","role":"user"}],"model":"gpt","stream":true,"stream_options":{"include_usage":true}})");
  }
  // A blank system text adds no message, and messages that are not an array count as none, which
  // leaves the system message alone.
  EXPECT_EQ(openai_messages(" ", kHello), kHello);
  EXPECT_EQ(openai_messages("S", json::object()), json::parse(R"([{"content":"S","role":"system"}])"));
}

// Earlier user messages keep their plain string, and other keys of the changed message, such as
// name, survive. With no user message the input comes back as it was; input that is not an array
// gives an empty array. Content that is not a string counts as empty text, so the array holding
// "q" is replaced by parts that start with "".
TEST(AttachImages, GoIntoTheLastUserMessageInDialectOrder) {
  const json three = json::parse(
      R"([{"role":"user","content":"one"},{"role":"assistant","content":"two"},{"role":"user","content":"three","name":"n"}])");
  // Placeholders suffice because the strings are copied into the parts without being decoded.
  const std::vector<std::string> imgs = {"AAA", "BBB"};
  struct Case {
    const char* what;
    json messages;
    Dialect d;
    json want;
  } cases[] = {
      {"anthropic: images then text", three, Dialect::Anthropic, json::parse(R"([
        {"role":"user","content":"one"},{"role":"assistant","content":"two"},
        {"role":"user","name":"n","content":[
          {"source":{"data":"AAA","media_type":"image/jpeg","type":"base64"},"type":"image"},
          {"source":{"data":"BBB","media_type":"image/jpeg","type":"base64"},"type":"image"},
          {"text":"three","type":"text"}]}])")},
      {"openai: text then images", three, Dialect::OpenAi, json::parse(R"([
        {"role":"user","content":"one"},{"role":"assistant","content":"two"},
        {"role":"user","name":"n","content":[
          {"text":"three","type":"text"},
          {"image_url":{"url":"data:image/jpeg;base64,AAA"},"type":"image_url"},
          {"image_url":{"url":"data:image/jpeg;base64,BBB"},"type":"image_url"}]}])")},
      {"no user message", json::parse(R"([{"role":"assistant","content":"x"}])"), Dialect::Anthropic,
       json::parse(R"([{"role":"assistant","content":"x"}])")},
      {"not an array", json::parse(R"({"role":"user"})"), Dialect::OpenAi, json::array()},
      {"content already an array", json::parse(R"([{"role":"user","content":[{"type":"text","text":"q"}]}])"),
       Dialect::OpenAi, json::parse(R"([{"role":"user","content":[
          {"text":"","type":"text"},
          {"image_url":{"url":"data:image/jpeg;base64,AAA"},"type":"image_url"},
          {"image_url":{"url":"data:image/jpeg;base64,BBB"},"type":"image_url"}]}])")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(attach_images(c.messages, imgs, c.d), c.want);
  }
}

// Feeds events in order; records pieces and the first error.
struct Run {
  // Passed by reference to each event's handler, so text and token counts build up over the run.
  AiReply acc;
  std::vector<std::string> pieces;
  std::optional<AiError> error;
};

Run apply_all(Dialect d, const std::vector<std::string>& events) {
  Run run;
  for (const auto& text : events) {
    // The handler updates the reply in place and returns what the event yielded; a result that is
    // neither a piece nor an error is passed over.
    Applied a = d == Dialect::Anthropic ? apply_event(json::parse(text), run.acc) : apply_openai_event(json::parse(text), run.acc);
    if (auto* p = std::get_if<Piece>(&a)) run.pieces.push_back(p->text);
    if (auto* e = std::get_if<AiError>(&a)) {
      // Later events are not applied once an error is found, as when a stream is abandoned.
      run.error = *e;
      break;
    }
  }
  return run;
}

// Input tokens are the sum of plain, cache-read and cache-creation counts: 10 + 5 + 2 = 17. The
// second message_delta has neither stop reason nor usage and leaves "end_turn" and 7 standing.
// Events with a non-string type, or that are not objects, are ignored.
TEST(AnthropicEvents, FillTheReplyAndYieldPieces) {
  auto run = apply_all(Dialect::Anthropic, {
      R"({"type":"message_start","message":{"model":"claude-x","usage":{"input_tokens":10,"cache_read_input_tokens":5,"cache_creation_input_tokens":2}}})",
      R"({"type":"content_block_start","index":0})",
      R"({"type":"ping"})",
      R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"Hel"}})",
      R"({"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{}"}})",
      R"({"type":"content_block_delta","delta":{"type":"text_delta"}})",
      R"({"type":"content_block_delta","delta":{"type":"text_delta","text":5}})",
      R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"lo"}})",
      R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":7}})",
      R"({"type":"message_delta","delta":{}})",
      R"({"type":5})",
      R"([1,2])",
      R"({"type":"message_stop"})",
  });
  EXPECT_FALSE(run.error);
  // The two empty pieces come from text deltas whose text is missing or a number; the
  // input_json_delta yields no piece at all.
  EXPECT_EQ(run.pieces, (std::vector<std::string>{"Hel", "", "", "lo"}));
  EXPECT_EQ(run.acc, (AiReply{"Hello", "claude-x", 17, 7, "end_turn"}));

  // A count that is not a whole number is not rounded: 1.5 leaves the reply equal to a fresh one.
  auto bare = apply_all(Dialect::Anthropic, {R"({"type":"message_start","message":{"usage":{"input_tokens":1.5}}})"});
  EXPECT_EQ(bare.acc, AiReply{});
}

TEST(AnthropicEvents, AnErrorEventEndsTheStream) {
  struct Case {
    std::string event;
    AiError want;
  } cases[] = {
      {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", AiError::of(AiError::Kind::Overloaded)},
      {R"({"type":"error","error":{"type":"rate_limit_error"}})", AiError::rate_limited(std::nullopt)},
      {R"({"type":"error","error":{"type":"authentication_error"}})", AiError::of(AiError::Kind::Auth)},
      {R"({"type":"error","error":{"type":"api_error","message":"boom"}})", AiError::api("boom", 0)},
      {R"({"type":"error"})", AiError::api("stream error", 0)},
  };
  for (const auto& c : cases) {
    // The text delta after the error is a probe: if the error went unrecognised, "x" would turn up
    // among the pieces.
    auto run = apply_all(Dialect::Anthropic, {c.event, R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"x"}})"});
    EXPECT_EQ(run.error, c.want) << c.event;
    EXPECT_TRUE(run.pieces.empty());
  }
}

// The first model name wins, so "gpt-b" does not replace "gpt-a", and just the first choice of a
// chunk is read. Empty content yields no piece, a null usage is ignored, and an error counts when
// it is an object, not a string.
TEST(OpenAiChunks, FillTheReplyAndYieldPieces) {
  auto run = apply_all(Dialect::OpenAi, {
      R"({"model":"gpt-a","choices":[{"delta":{"role":"assistant","content":""},"finish_reason":null}],"usage":null})",
      R"({"model":"gpt-b","choices":[{"delta":{"content":"Hi"}}]})",
      R"({"choices":[{"delta":{"content":" there"}},{"delta":{"content":"ignored"}}]})",
      R"({"choices":[{"delta":{},"finish_reason":"stop"}]})",
      R"({"error":"a string is not an error","choices":[]})",
      R"({"choices":[],"usage":{"prompt_tokens":12,"completion_tokens":3}})",
  });
  EXPECT_FALSE(run.error);
  EXPECT_EQ(run.pieces, (std::vector<std::string>{"Hi", " there"}));
  EXPECT_EQ(run.acc, (AiReply{"Hi there", "gpt-a", 12, 3, "stop"}));

  // A usage object replaces both counts, also with zeros.
  auto zeroed = apply_all(Dialect::OpenAi, {R"({"usage":{"prompt_tokens":4,"completion_tokens":4}})", R"({"usage":{}})"});
  EXPECT_EQ(zeroed.acc.input_tokens, 0);
  EXPECT_EQ(zeroed.acc.output_tokens, 0);

  // The error is looked at before the choices, so the "x" in the same chunk never reaches the
  // reply.
  auto failed = apply_all(Dialect::OpenAi, {R"({"error":{"message":"quota"},"choices":[{"delta":{"content":"x"}}]})"});
  EXPECT_EQ(failed.error, AiError::api("quota", 0));
  EXPECT_TRUE(failed.acc.text.empty());
}

}  // namespace
