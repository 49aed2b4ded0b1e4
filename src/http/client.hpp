#pragma once
// The one HTTP client of the process: libcurl with a single share handle, so every request
// (from any thread, through any copy of the client) draws on one pool of connections, DNS
// answers and TLS sessions.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace http {

struct ClientOptions {
  std::string user_agent = "tolvik/" TOLVIK_VERSION;
  std::chrono::milliseconds connect_timeout{15000};
  // A PEM file of certificate authorities to trust instead of the system's. Empty in the app;
  // only tests that run their own HTTPS server set it.
  std::string ca_file;
};

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
  // Limit for the whole transfer; zero means none.
  std::chrono::milliseconds timeout{0};
  // Limit for each wait on the server: for the response head counted from the send, then for
  // every body chunk counted from the one before. Zero means none.
  std::chrono::milliseconds idle_timeout{0};
  bool follow_redirects = false;
  // When following: how many moves at most, and whether a move may lead to plain http.
  long max_redirects = 10;
  bool redirect_to_http = true;
};

// Status line and headers of the final response.
struct Head {
  int status = 0;
  std::vector<Header> headers;  // in arrival order, names as the server wrote them

  // Value of the first header with this name (compared without regard to ASCII case).
  std::optional<std::string_view> header(std::string_view name) const;
};

struct Outcome {
  enum class End {
    Complete,   // the whole response arrived
    Stopped,    // a callback asked to stop
    Cancelled,  // the cancel flag was seen
    TimedOut,   // a time limit ran out
    Failed,     // the request could not be sent or the transfer broke
  };
  End end = End::Failed;
  bool got_head = false;  // the head had arrived (and was handed to on_head)
  int status = 0;
  std::string error;  // the transport's description, for Failed
};

// Called once with the final response head; return false to stop the transfer.
using HeadFn = std::function<bool(const Head&)>;
// Called with each piece of the body as it arrives; return false to stop the transfer.
using BodyFn = std::function<bool(std::string_view)>;

class Client {
 public:
  // Fails with the library's text when the client cannot be made.
  static util::Result<Client> create(ClientOptions options = {});

  // Runs one request on the calling thread. `cancel` is checked at least every 100 ms, also
  // while nothing arrives. Header names and values holding a line break or a NUL byte are
  // refused before anything is sent; only http and https addresses are accepted.
  Outcome send(const Request& request, const std::atomic<bool>& cancel, const HeadFn& on_head,
               const BodyFn& on_body) const;

  struct Impl;

 private:
  explicit Client(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace http
