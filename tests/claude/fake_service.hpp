#pragma once
// A scripted language-model service on a loopback server: one scripted reply per attempt, in
// order; every request it receives is recorded.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "http/loopback.hpp"

namespace fake {

struct Step {
  std::chrono::milliseconds delay{0};  // before these bytes are written
  std::string bytes;
};

struct Reply {
  int status = 200;
  std::string content_type = "text/event-stream";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;           // sent whole when there are no steps
  std::vector<Step> steps;    // streamed, one chunk per step
  bool hang = false;          // hold the connection open after the steps
  bool cut = false;           // break the connection after the steps
  std::chrono::milliseconds head_delay{0};
};

struct Seen {
  std::string path;
  std::string body;
  httplib::Headers headers;
  std::chrono::steady_clock::time_point at;
};

class Service {
 public:
  explicit Service(loopback::Server::Kind kind = loopback::Server::Kind::Https);
  ~Service() { server_.stop(); }
  void script(std::vector<Reply> replies);
  std::vector<Seen> seen() const;
  std::string origin() const { return server_.origin(); }
  const std::string& ca_file() const { return server_.ca_file(); }

 private:
  loopback::Server server_;
  mutable std::mutex m_;
  std::vector<Reply> replies_;
  std::size_t next_ = 0;
  std::vector<Seen> seen_;
};

// Splits bytes into pieces of the given sizes (cycled), each written after `delay`.
std::vector<Step> chunked(const std::string& bytes, std::vector<std::size_t> sizes, std::chrono::milliseconds delay);

// Whole event streams of each dialect that carry the given text pieces.
std::string anthropic_stream(const std::vector<std::string>& pieces, const std::string& model = "claude-test",
                             const std::string& stop = "end_turn");
std::string openai_stream(const std::vector<std::string>& pieces, const std::string& model = "gpt-test",
                          const std::string& stop = "stop");

}  // namespace fake
