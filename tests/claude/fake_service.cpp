/*
 * Plays back scripted HTTP replies and builds the event streams that go into them. A request
 * handler on the server's side takes the next Reply and records the request, while the test calls
 * script and seen from its own threads; m_ guards the replies, the position and the record that
 * both sides use. A test calls script first, sends its requests, then reads seen.
 */
#include "claude/fake_service.hpp"

#include <nlohmann/json.hpp>

namespace fake {

Service::Service(loopback::Server::Kind kind) : server_(kind) {
  server_.routes().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Reply r;
    {
      // The request is recorded before the delays below, so a test can see one whose reply is
      // still held back. The lock ends before the pauses, or seen() would block for as long as
      // they last.
      std::lock_guard lock(m_);
      seen_.push_back({req.path, req.body, req.headers, std::chrono::steady_clock::now()});
      if (next_ < replies_.size()) {
        r = replies_[next_++];
      } else {
        r.status = 500;
        r.content_type = "text/plain";
        r.body = "unscripted request";
      }
    }
    server_.pause(r.head_delay);
    res.status = r.status;
    for (const auto& [k, v] : r.headers) res.set_header(k, v);
    if (r.steps.empty() && !r.hang && !r.cut) {
      res.set_content(r.body, r.content_type);
      return;
    }
    // The provider runs after this handler has returned, so it keeps its own copy of r. Returning
    // false breaks the connection, while done() ends the body properly. cut is tested first and so
    // wins over hang.
    res.set_chunked_content_provider(r.content_type, [this, r](std::size_t, httplib::DataSink& sink) {
      for (const auto& s : r.steps) {
        server_.pause(s.delay);
        if (!sink.write(s.bytes.data(), s.bytes.size())) return false;
      }
      if (r.cut) return false;
      if (r.hang) server_.pause(std::chrono::seconds(10));
      sink.done();
      return true;
    });
  });
  server_.start();
}

void Service::script(std::vector<Reply> replies) {
  std::lock_guard lock(m_);
  replies_ = std::move(replies);
  next_ = 0;
  seen_.clear();
}

std::vector<Seen> Service::seen() const {
  std::lock_guard lock(m_);
  return seen_;
}

// Sizes {2, 3} turn 6 bytes into pieces of 2, 3 and 1, as substr stops at the end. The sizes must
// not be empty, because of the modulo, nor all zero, because the position would not advance. A cut
// may fall inside a UTF-8 character.
std::vector<Step> chunked(const std::string& bytes, std::vector<std::size_t> sizes, std::chrono::milliseconds delay) {
  std::vector<Step> out;
  std::size_t k = 0;
  for (std::size_t at = 0; at < bytes.size(); ++k) {
    std::size_t n = sizes[k % sizes.size()];
    out.push_back({delay, bytes.substr(at, n)});
    at += n;
  }
  return out;
}

std::string anthropic_stream(const std::vector<std::string>& pieces, const std::string& model, const std::string& stop) {
  using nlohmann::json;
  std::string s;
  // dump() escapes line feeds, so a text piece that holds one still fits on a single data line.
  auto event = [&](const char* name, const json& data) { s += std::string("event: ") + name + "\ndata: " + data.dump() + "\n\n"; };
  event("message_start", {{"type", "message_start"},
                          {"message", {{"model", model}, {"usage", {{"input_tokens", 11}, {"cache_read_input_tokens", 4}}}}}});
  event("content_block_start", {{"type", "content_block_start"}, {"index", 0}});
  event("ping", {{"type", "ping"}});
  for (const auto& p : pieces)
    event("content_block_delta", {{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", p}}}});
  event("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}});
  event("message_delta", {{"type", "message_delta"}, {"delta", {{"stop_reason", stop}}}, {"usage", {{"output_tokens", 9}}}});
  event("message_stop", {{"type", "message_stop"}});
  return s;
}

std::string openai_stream(const std::vector<std::string>& pieces, const std::string& model, const std::string& stop) {
  using nlohmann::json;
  std::string s;
  auto chunk = [&](const json& data) { s += "data: " + data.dump() + "\n\n"; };
  // The extra pair of braces makes choices a list with one object in it.
  chunk({{"model", model}, {"choices", {{{"delta", {{"role", "assistant"}, {"content", ""}}}, {"finish_reason", nullptr}}}}, {"usage", nullptr}});
  for (const auto& p : pieces) chunk({{"model", model}, {"choices", {{{"delta", {{"content", p}}}, {"finish_reason", nullptr}}}}});
  chunk({{"model", model}, {"choices", {{{"delta", json::object()}, {"finish_reason", stop}}}}});
  // The counts come after the finish reason and with no choices, so a reader that stops at
  // finish_reason misses them.
  chunk({{"model", model}, {"choices", json::array()}, {"usage", {{"prompt_tokens", 15}, {"completion_tokens", 9}}}});
  s += "data: [DONE]\n\n";
  return s;
}

}  // namespace fake
