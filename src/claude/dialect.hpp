#pragma once
// The two wire dialects: the Anthropic messages API and OpenAI-compatible chat completions.
// Requests go out as compact JSON with object members in ascending key order.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "claude/error.hpp"
#include "claude/types.hpp"
#include "http/client.hpp"
#include "settings/settings.hpp"
#include "util/json.hpp"

namespace claude {

enum class Dialect { Anthropic, OpenAi };

inline constexpr std::string_view kAnthropicOrigin = "https://api.anthropic.com";

// What the request builders need beyond the settings and the page's request.
struct Target {
  std::string model;  // trimmed
  std::string key;
  bool deep = false;
};

// POST to the origin's "/v1/messages".
http::Request anthropic_request(const Settings& s, const Target& t, const AiRequest& r, util::json messages,
                                std::string_view origin);
// POST to the base address (trimmed, trailing slashes removed) with "/chat/completions".
http::Request openai_request(const Settings& s, const Target& t, const AiRequest& r, util::json messages);

// The messages with the images put into the last user message (base64 JPEG, in order).
util::json attach_images(const util::json& messages, const std::vector<std::string>& images, Dialect d);

// The messages array of a chat-completions body: the system message first, when there is one.
util::json openai_messages(const std::optional<std::string>& system, util::json messages);

// What one stream event gives: nothing, a text piece (already appended to the reply's text),
// or the error that ends the request.
struct Piece {
  std::string text;
};
using Applied = std::variant<std::monostate, Piece, AiError>;

Applied apply_event(const util::json& event, AiReply& acc);
Applied apply_openai_event(const util::json& chunk, AiReply& acc);

}  // namespace claude
