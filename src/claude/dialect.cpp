/*
 * Builds the HTTP requests for the two wire dialects and folds their stream events into a reply.
 * On the way out, images are merged into the messages first, then a request builder wraps them
 * with model, key and options. On the way back, each event is applied to the same AiReply, which
 * gathers text, model, stop reason and token counts over the whole stream. Events are read
 * leniently: a missing or mistyped member is skipped or counts as zero, and an unknown event type
 * changes nothing.
 */
#include "claude/dialect.hpp"

#include <limits>

#include "util/utf8.hpp"

namespace claude {

namespace {

using util::json;

bool blank(const std::optional<std::string>& s) { return !s || util::trim(*s).empty(); }

// A nested member read along a path of keys; null when any step is missing.
const json* at(const json& v, std::initializer_list<const char*> path) {
  const json* cur = &v;
  for (const char* key : path) {
    if (!cur->is_object()) return nullptr;
    auto it = cur->find(key);
    if (it == cur->end()) return nullptr;
    cur = &*it;
  }
  return cur;
}

const std::string* as_string(const json* v) { return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr; }

// An integer in the signed 64-bit range, or nothing.
std::optional<std::int64_t> as_int(const json* v) {
  if (!v) return std::nullopt;
  // The unsigned case comes first because is_number_integer() is true for unsigned values too;
  // reading one above the signed maximum as signed would turn it negative.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return std::int64_t(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

std::int64_t add_sat(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // A sum overflows only when both operands have the same sign, so the sign of `b` picks the
  // limit.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return r;
}

AiError error_of(const json& err) {
  const std::string* type = as_string(at(err, {"type"}));
  const std::string* message = as_string(at(err, {"message"}));
  // A stream event carries no HTTP status, so 0 is passed and the type alone decides; an event
  // without a message reads "stream error".
  return classify(0, type ? *type : std::string(), message ? *message : std::string("stream error"), std::nullopt);
}

}  // namespace

http::Request anthropic_request(const Settings& s, const Target& t, const AiRequest& r, json messages,
                                std::string_view origin) {
  http::Request req;
  req.method = "POST";
  req.url = std::string(origin) + "/v1/messages";
  req.headers = {{"content-type", "application/json"}, {"x-api-key", t.key}, {"anthropic-version", "2026-10-21"}};
  std::string_view workspace = util::trim(s.anthropic_workspace_id);
  if (!workspace.empty()) req.headers.push_back({"anthropic-workspace-id", std::string(workspace)});

  json body = json::object();
  // max_tokens is mandatory in this API, so a request without one gets 16000.
  body["max_tokens"] = r.max_tokens ? *r.max_tokens : 16000u;
  body["messages"] = std::move(messages);
  body["model"] = t.model;
  const std::string& effort = t.deep ? s.deep_effort : s.fast_effort;
  // An effort that is empty or "none" leaves the member out altogether, rather than sending the
  // word.
  if (!effort.empty() && effort != "none") body["output_config"] = json{{"effort", effort}};
  body["stream"] = true;
  if (!blank(r.system)) body["system"] = *r.system;
  req.body = util::dump(body);
  return req;
}

http::Request openai_request(const Settings& s, const Target& t, const AiRequest& r, json messages) {
  http::Request req;
  req.method = "POST";
  std::string_view base = util::trim(s.openai_base_url);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  req.url = std::string(base) + "/chat/completions";
  req.headers = {{"content-type", "application/json"}, {"Authorization", "Bearer " + t.key}};
  json body = json::object();
  body["messages"] = openai_messages(r.system, std::move(messages));
  body["model"] = t.model;
  body["stream"] = true;
  // By default a chat-completions stream carries no token counts; this asks for them.
  body["stream_options"] = json{{"include_usage", true}};
  req.body = util::dump(body);
  return req;
}

json attach_images(const json& messages, const std::vector<std::string>& images, Dialect d) {
  if (!messages.is_array()) return json::array();
  json out = messages;
  json* last_user = nullptr;
  // Searched from the end, as the images belong to the newest user turn. In user, assistant, user,
  // assistant the third message gets them.
  for (auto it = out.rbegin(); it != out.rend(); ++it) {
    const std::string* role = as_string(at(*it, {"role"}));
    if (role && *role == "user") {
      last_user = &*it;
      break;
    }
  }
  if (!last_user) return out;
  const std::string* text = as_string(at(*last_user, {"content"}));
  // The text is copied before `content` is overwritten below, because `text` points into the
  // message being changed.
  json part_text = {{"text", text ? *text : std::string()}, {"type", "text"}};
  json content = json::array();
  if (d == Dialect::Anthropic) {
    for (const auto& img : images)
      content.push_back({{"source", {{"data", img}, {"media_type", "image/jpeg"}, {"type", "base64"}}}, {"type", "image"}});
    // Images come before the text in this dialect and after it in the other.
    content.push_back(std::move(part_text));
  } else {
    content.push_back(std::move(part_text));
    for (const auto& img : images)
      content.push_back({{"image_url", {{"url", "data:image/jpeg;base64," + img}}}, {"type", "image_url"}});
  }
  (*last_user)["content"] = std::move(content);
  return out;
}

json openai_messages(const std::optional<std::string>& system, json messages) {
  json out = json::array();
  if (!blank(system)) out.push_back({{"content", *system}, {"role", "system"}});
  if (messages.is_array())
    for (auto& m : messages) out.push_back(std::move(m));
  return out;
}

Applied apply_event(const json& event, AiReply& acc) {
  const std::string* type = as_string(at(event, {"type"}));
  if (!type) return std::monostate{};
  if (*type == "error") {
    const json* err = at(event, {"error"});
    return error_of(err ? *err : json());
  }
  if (*type == "content_block_delta") {
    const std::string* dtype = as_string(at(event, {"delta", "type"}));
    if (!dtype || *dtype != "text_delta") return std::monostate{};
    const std::string* piece = as_string(at(event, {"delta", "text"}));
    std::string text = piece ? *piece : std::string();
    acc.text += text;
    return Piece{std::move(text)};
  }
  if (*type == "message_start") {
    // Input is the sum of uncached, cache-read and cache-creation tokens: 10, 2000 and 300 give
    // 2310. A missing count adds 0.
    std::int64_t in = as_int(at(event, {"message", "usage", "input_tokens"})).value_or(0);
    in = add_sat(in, as_int(at(event, {"message", "usage", "cache_read_input_tokens"})).value_or(0));
    in = add_sat(in, as_int(at(event, {"message", "usage", "cache_creation_input_tokens"})).value_or(0));
    acc.input_tokens = in;
    if (const std::string* model = as_string(at(event, {"message", "model"}))) acc.model = *model;
    return std::monostate{};
  }
  if (*type == "message_delta") {
    // Values here replace earlier ones instead of adding to them, and an absent one leaves the
    // reply as it was.
    if (const std::string* stop = as_string(at(event, {"delta", "stop_reason"}))) acc.stop_reason = *stop;
    if (auto out = as_int(at(event, {"usage", "output_tokens"}))) acc.output_tokens = *out;
  }
  return std::monostate{};
}

Applied apply_openai_event(const json& chunk, AiReply& acc) {
  // An "error" member that is null or not an object is not taken as a failure.
  if (const json* err = at(chunk, {"error"}); err && err->is_object()) return error_of(*err);
  if (acc.model.empty())
    if (const std::string* model = as_string(at(chunk, {"model"}))) acc.model = *model;
  // Read before the choices are looked at: the chunk that carries the usage can have an empty
  // choices array, which returns early below.
  if (const json* usage = at(chunk, {"usage"}); usage && usage->is_object()) {
    acc.input_tokens = as_int(at(*usage, {"prompt_tokens"})).value_or(0);
    acc.output_tokens = as_int(at(*usage, {"completion_tokens"})).value_or(0);
  }
  const json* choices = at(chunk, {"choices"});
  if (!choices || !choices->is_array() || choices->empty()) return std::monostate{};
  const json& choice = choices->front();
  if (const std::string* finish = as_string(at(choice, {"finish_reason"}))) acc.stop_reason = *finish;
  const std::string* piece = as_string(at(choice, {"delta", "content"}));
  if (!piece || piece->empty()) return std::monostate{};
  acc.text += *piece;
  return Piece{*piece};
}

}  // namespace claude
