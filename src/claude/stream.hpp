#pragma once
// One streamed chat request from the settings snapshot to the reply: dialect and model choice,
// key lookup, cancel registration, up to three attempts with waits between them, the event
// stream turned into text pieces, and the usage row on success. Knows nothing of the command
// layer: keys, deltas and usage rows go through the callbacks.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <tl/expected.hpp>

#include "claude/dialect.hpp"
#include "claude/error.hpp"
#include "claude/types.hpp"
#include "http/client.hpp"
#include "settings/settings.hpp"
#include "util/result.hpp"

namespace claude {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Where a running request keeps its cancel flag: `add` puts it under the request id (replacing
// an entry with the same id), `remove` takes the entry with that id away.
struct CancelRegistry {
  std::function<void(const std::string& id, CancelFlag flag)> add;
  std::function<void(const std::string& id)> remove;
};

// A ready-made registry: the in-flight requests by id, each with its cancel flag.
class Requests {
 public:
  using Flag = CancelFlag;

  // A fresh flag under the id; an entry with the same id is replaced.
  Flag add(const std::string& id);
  // Removes the entry with the id, whichever request put it there.
  void remove(const std::string& id);
  // Sets the flag of the entry with the id; an unknown id does nothing.
  void cancel(const std::string& id);
  std::size_t size() const;
  // Hooks for stream() that keep the flags here.
  CancelRegistry hooks();

 private:
  mutable std::mutex m_;
  std::unordered_map<std::string, Flag> map_;
};

// Fixed for the app; tests point the Anthropic dialect at a loopback server and shorten the
// time limit and the waits.
struct Config {
  std::string anthropic_origin = std::string(kAnthropicOrigin);
  std::optional<std::chrono::milliseconds> time_limit;  // replaces the settings' limit
  std::chrono::milliseconds wait_unit{1000};            // one second of retry wait
};

// The stored key of a provider, none when there is none, or an error text.
using KeyLookup = std::function<util::Result<std::optional<std::string>>(const std::string& provider)>;
using DeltaFn = std::function<void(const AiDelta&)>;
using UsageFn = std::function<void(const UsageRecord&)>;

template <class T>
using Outcome = tl::expected<T, AiError>;

// A request ready to send: built once, reused by every attempt.
struct Prepared {
  Dialect dialect = Dialect::Anthropic;
  std::string model;  // trimmed, as requested
  http::Request http;
  std::chrono::milliseconds limit{60000};  // for the response head, then for each chunk
};

// Steps before anything is registered or sent: the model and then the key, which must not
// hold a line break.
Outcome<Prepared> prepare(const Settings& snapshot, const AiRequest& request, const KeyLookup& key,
                          const Config& config = {});

// The attempts and the stream. Deltas are handed out in order as they arrive, all before this
// returns. A 2xx answer that is not an event stream, or that ends before the service said it
// was done, is an error.
Outcome<AiReply> send(const http::Client& client, const Prepared& p, const std::string& request_id,
                      const std::atomic<bool>& cancel, const DeltaFn& on_delta, const Config& config = {});

// All of it: prepare, register the cancel flag, send, unregister, and on success the usage row.
// The flag is registered only once the model and the key are known, and removed for every
// outcome after that.
Outcome<AiReply> stream(const http::Client& client, const Settings& snapshot, const AiRequest& request,
                        const KeyLookup& key, const CancelRegistry& registry, const DeltaFn& on_delta,
                        const UsageFn& on_usage, const Config& config = {});
Outcome<AiReply> stream(const http::Client& client, const Settings& snapshot, const AiRequest& request,
                        const KeyLookup& key, Requests& requests, const DeltaFn& on_delta, const UsageFn& on_usage,
                        const Config& config = {});

// The time limit of a request: request_timeout_secs held to 10..600 s.
std::chrono::milliseconds time_limit(const Settings& s);

}  // namespace claude
