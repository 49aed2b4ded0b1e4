#pragma once
// The records of an AI request: what the page sends, what it gets back, and what the stream
// hands out on the way.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace claude {

struct AiRequest {
  std::string request_id;
  std::string tier;
  std::optional<std::string> system;
  util::json messages;
  std::optional<std::uint32_t> max_tokens;
  std::optional<std::string> purpose;
  std::optional<std::string> image_jpeg;
  std::optional<std::vector<std::string>> images;
};

// Reads the record from the command argument: unknown keys are ignored, a missing required key
// or a value of the wrong type fails with a description of the problem.
util::Result<AiRequest> read_request(const util::json& value);

// The reply, and the accumulator that the stream fills.
struct AiReply {
  std::string text;
  std::string model;
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::string stop_reason;

  bool operator==(const AiReply&) const = default;
};

util::ordered_json to_json(const AiReply& r);

// Payload of "ai:delta": one new piece of text of a request.
struct AiDelta {
  std::string request_id;
  std::string text;
};

util::ordered_json to_json(const AiDelta& d);

// One usage row to record after a request succeeded.
struct UsageRecord {
  std::string model;
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::string purpose;

  bool operator==(const UsageRecord&) const = default;
};

}  // namespace claude
