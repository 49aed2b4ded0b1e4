/*
 * Runs one AI request from settings to finished reply. prepare checks the model and key and builds
 * the HTTP request; send makes up to three attempts; each attempt feeds body chunks through an
 * SseParser and the dialect's event reader, passing text on as it arrives. Only failures before a
 * successful response head are retried, since text may already have been delivered after it. A
 * shared atomic flag, registered under the request id for the length of the send, lets another
 * thread cancel both the transfer and the pauses between attempts.
 */
#include "claude/stream.hpp"

#include <algorithm>
#include <thread>

#include "claude/sse.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace claude {

namespace {

using Clock = std::chrono::steady_clock;
using K = AiError::Kind;

constexpr std::size_t kMaxErrorBody = 1u << 20;

bool is_event_stream(std::optional<std::string_view> content_type) {
  if (!content_type) return false;
  std::string_view v = *content_type;
  // Parameters are cut off first, so "text/event-stream; charset=utf-8" matches.
  v = v.substr(0, v.find(';'));
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  return util::ascii_iequal(v, "text/event-stream");
}

// Covers failures that may pass without a change to the request; a timeout or a 400 is final.
bool retryable(const AiError& e) {
  return e.kind == K::RateLimited || e.kind == K::Overloaded || e.kind == K::Network ||
         (e.kind == K::Api && e.status >= 500);
}

// Sleeps, looking at the cancel flag every 100 ms; false when it was set.
bool wait_unless_cancelled(std::chrono::milliseconds d, const std::atomic<bool>& cancel) {
  auto end = Clock::now() + d;
  for (;;) {
    if (cancel.load(std::memory_order_relaxed)) return false;
    auto now = Clock::now();
    if (now >= end) return true;
    // Asks for the shorter of the time left and 100 ms: with 30 ms left, 30.
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(100)));
  }
}

// What one attempt gives: the reply, or an error with whether a retry may follow.
struct Attempt {
  std::optional<AiReply> reply;
  AiError error;
  bool before_stream = true;  // no 2xx head had arrived: the error may be retried
};

// Sends the request once. The callbacks run inside client.send and leave their findings in the
// locals here; the code after it weighs those together with how the transfer ended.
Attempt attempt(const http::Client& client, const Prepared& p, const std::string& request_id,
                const std::atomic<bool>& cancel, const DeltaFn& on_delta) {
  Attempt result;
  AiReply acc;
  SseParser parser;
  std::optional<AiError> stream_error;
  bool streaming = false, done = false, cancelled = false;
  std::uint16_t status = 0;
  std::optional<std::string> retry_after;
  std::string error_body;

  auto on_head = [&](const http::Head& h) {
    // Clamped before narrowing, or 65736 would wrap to 200.
    status = std::uint16_t(std::clamp(h.status, 0, 65535));
    if (h.status >= 200 && h.status <= 299) {
      streaming = true;
      // A 2xx answer in another format, such as a proxy's HTML page, holds no events; `streaming`
      // is already set, so this is not retried.
      if (!is_event_stream(h.header("content-type"))) {
        stream_error = AiError::api("The service did not answer with an event stream.", status);
        return false;
      }
      return true;
    }
    if (auto v = h.header("retry-after")) retry_after = std::string(*v);
    return true;
  };
  auto on_body = [&](std::string_view chunk) {
    if (!streaming) {
      error_body.append(chunk.data(), std::min(chunk.size(), kMaxErrorBody - error_body.size()));
      return error_body.size() < kMaxErrorBody;
    }
    // `cancelled` is kept apart because ending the transfer from this callback need not show as
    // End::Cancelled in the outcome.
    if (cancel.load(std::memory_order_relaxed)) {
      cancelled = true;
      return false;
    }
    for (const auto& event : parser.feed(chunk)) {
      Applied a = p.dialect == Dialect::Anthropic ? apply_event(event, acc) : apply_openai_event(event, acc);
      if (auto* err = std::get_if<AiError>(&a)) {
        stream_error = std::move(*err);
        return false;
      }
      if (auto* piece = std::get_if<Piece>(&a)) {
        if (on_delta) on_delta(AiDelta{request_id, std::move(piece->text)});
      }
      // apply_event returns nothing for message_stop, so the end of an Anthropic stream is noted
      // here.
      if (p.dialect == Dialect::Anthropic) {
        auto t = event.find("type");
        if (t != event.end() && t->is_string() && *t == "message_stop") done = true;
      }
    }
    // Looked at after the loop, so events completed in the same chunk are still delivered.
    if (parser.overflowed()) {
      stream_error = AiError::network("the answer held an event too large to read");
      return false;
    }
    return true;
  };

  http::Outcome out = client.send(p.http, cancel, on_head, on_body);

  result.before_stream = !streaming;
  using End = http::Outcome::End;
  // Checked first, so a cancelled request does not report a timeout or network error caused by the
  // stop.
  if (out.end == End::Cancelled || cancelled) {
    result.error = AiError::of(K::Cancelled);
    return result;
  }
  if (streaming) {
    // A reason found by the callbacks comes before the transfer's own end, which they brought
    // about by returning false.
    if (stream_error) {
      result.error = std::move(*stream_error);
    } else if (out.end == End::TimedOut) {
      result.error = AiError::of(K::Timeout);
    } else if (out.end == End::Failed) {
      result.error = AiError::network(out.error);
    } else {
      // A transfer can end cleanly in mid-answer, so one sign of completion is required:
      // message_stop, a stop reason or the "[DONE]" marker.
      done = done || !acc.stop_reason.empty() || parser.saw_done_marker();
      if (!done) {
        result.error = AiError::network("the answer ended before it was complete");
      } else if (acc.stop_reason == "refusal" && util::trim(acc.text).empty()) {
        result.error = AiError::of(K::Refused);
      } else {
        result.reply = std::move(acc);
      }
    }
    return result;
  }
  if (!out.got_head) {
    if (out.end == End::TimedOut) result.error = AiError::of(K::Timeout);
    else result.error = AiError::network(out.error.empty() ? "no response" : out.error);
    return result;
  }
  // An error status: a body that could not be read whole counts as empty.
  bool whole = out.end == End::Complete || (out.end == End::Stopped && error_body.size() >= kMaxErrorBody);
  if (!whole) error_body.clear();
  std::optional<std::string_view> ra;
  if (retry_after) ra = *retry_after;
  result.error = read_error_response(status, ra, error_body);
  return result;
}

}  // namespace

Requests::Flag Requests::add(const std::string& id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  hooks().add(id, flag);
  return flag;
}

void Requests::remove(const std::string& id) {
  std::lock_guard lock(m_);
  map_.erase(id);
}

void Requests::cancel(const std::string& id) {
  std::lock_guard lock(m_);
  // An id that is not registered, perhaps because its request has ended, is ignored. Relaxed order
  // is enough, as the flag guards no other data.
  if (auto it = map_.find(id); it != map_.end()) it->second->store(true, std::memory_order_relaxed);
}

std::size_t Requests::size() const {
  std::lock_guard lock(m_);
  return map_.size();
}

// The hooks hold `this`, so the Requests object must outlive them.
CancelRegistry Requests::hooks() {
  return CancelRegistry{[this](const std::string& id, CancelFlag flag) {
                          std::lock_guard lock(m_);
                          map_[id] = std::move(flag);
                        },
                        [this](const std::string& id) { remove(id); }};
}

std::chrono::milliseconds time_limit(const Settings& s) {
  // A setting of 5 becomes 10 s and 3600 becomes 600 s.
  return std::chrono::seconds(std::clamp<std::uint64_t>(s.request_timeout_secs, 10, 600));
}

Outcome<Prepared> prepare(const Settings& s, const AiRequest& r, const KeyLookup& key, const Config& config) {
  Prepared p;
  bool deep = r.tier == "deep";
  p.limit = config.time_limit ? *config.time_limit : time_limit(s);
  // Any provider other than "openai" is treated as Anthropic, just as any tier but "deep" takes
  // the fast model.
  p.dialect = s.provider == "openai" ? Dialect::OpenAi : Dialect::Anthropic;
  const std::string& configured = p.dialect == Dialect::OpenAi ? (deep ? s.openai_deep_model : s.openai_fast_model)
                                                               : (deep ? s.deep_model : s.fast_model);
  p.model = std::string(util::trim(configured));
  if (p.model.empty()) return tl::unexpected(AiError::other("No model name is set for this provider. Add one in Settings."));

  // Three outcomes are told apart: a failed lookup shows its own text, a missing key is NoKey, and
  // no lookup function counts as a missing key.
  auto found = key ? key(s.provider) : util::Result<std::optional<std::string>>(std::nullopt);
  if (!found) return tl::unexpected(AiError::other(found.error()));
  if (!*found) return tl::unexpected(AiError::of(K::NoKey));
  // A key that would break the request's header apart is not a usable key.
  if (util::has_line_break(**found)) return tl::unexpected(AiError::of(K::Auth));

  std::vector<std::string> images;
  // The single image goes ahead of the list, and both may be given.
  if (r.image_jpeg) images.push_back(*r.image_jpeg);
  if (r.images) images.insert(images.end(), r.images->begin(), r.images->end());
  util::json messages = images.empty() ? r.messages : attach_images(r.messages, images, p.dialect);

  // The workspace id goes into a header too; a line break there would split the request.
  if (p.dialect == Dialect::Anthropic && util::has_line_break(util::trim(s.anthropic_workspace_id)))
    return tl::unexpected(AiError::other("The Anthropic workspace id in Settings holds a line break."));

  Target t{p.model, std::move(**found), deep};
  p.http = p.dialect == Dialect::Anthropic ? anthropic_request(s, t, r, std::move(messages), config.anthropic_origin)
                                           : openai_request(s, t, r, std::move(messages));
  p.http.idle_timeout = p.limit;
  p.http.follow_redirects = false;  // the key must not travel to another address
  return p;
}

Outcome<AiReply> send(const http::Client& client, const Prepared& p, const std::string& request_id,
                      const std::atomic<bool>& cancel, const DeltaFn& on_delta, const Config& config) {
  for (int n = 1;; ++n) {
    if (cancel.load(std::memory_order_relaxed)) return tl::unexpected(AiError::of(K::Cancelled));
    Attempt a = attempt(client, p, request_id, cancel, on_delta);
    if (a.reply) return std::move(*a.reply);
    if (n >= 3 || !a.before_stream || !retryable(a.error)) return tl::unexpected(std::move(a.error));
    // Pauses double: two units after the first attempt, four after the second.
    std::chrono::milliseconds wait = config.wait_unit * (1 << n);
    if (a.error.kind == K::RateLimited && a.error.retry_after) {
      // A longer wait is left to the user, who sees the time in the error text. The check also
      // keeps the cast below in range.
      if (*a.error.retry_after > 20) return tl::unexpected(std::move(a.error));
      wait = config.wait_unit * static_cast<long>(*a.error.retry_after);
    }
    if (!wait_unless_cancelled(wait, cancel)) return tl::unexpected(AiError::of(K::Cancelled));
  }
}

Outcome<AiReply> stream(const http::Client& client, const Settings& snapshot, const AiRequest& request,
                        const KeyLookup& key, const CancelRegistry& registry, const DeltaFn& on_delta,
                        const UsageFn& on_usage, const Config& config) {
  auto prepared = prepare(snapshot, request, key, config);
  if (!prepared) return tl::unexpected(std::move(prepared.error()));
  auto flag = std::make_shared<std::atomic<bool>>(false);
  if (registry.add) registry.add(request.request_id, flag);
  // The destructor removes the id however the block below is left, an exception from on_delta
  // included, and before on_usage runs.
  struct Unregister {
    const CancelRegistry& r;
    const std::string& id;
    ~Unregister() {
      if (r.remove) r.remove(id);
    }
  };
  std::optional<Outcome<AiReply>> reply;
  {
    Unregister unregister{registry, request.request_id};
    reply = send(client, *prepared, request.request_id, *flag, on_delta, config);
  }
  // Usage is recorded only for a finished reply, not for failed or cancelled ones.
  if (!*reply) return std::move(*reply);
  AiReply& done = **reply;
  // A stream that named no model is booked under the configured one.
  if (done.model.empty()) done.model = prepared->model;
  if (on_usage) on_usage(UsageRecord{done.model, done.input_tokens, done.output_tokens, request.purpose.value_or("chat")});
  return std::move(*reply);
}

Outcome<AiReply> stream(const http::Client& client, const Settings& snapshot, const AiRequest& request,
                        const KeyLookup& key, Requests& requests, const DeltaFn& on_delta, const UsageFn& on_usage,
                        const Config& config) {
  return stream(client, snapshot, request, key, requests.hooks(), on_delta, on_usage, config);
}

}  // namespace claude
