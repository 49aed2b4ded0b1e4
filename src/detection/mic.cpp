// The microphone-in-use probe on the sound server: one short connection per probe, every wait
// bounded, so a server that hangs can't hold up the caller.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <string>

#include "detection/detect.hpp"

namespace detect {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto probe_limit = std::chrono::seconds(2);

// Owns one loop and one context for a single probe. connect() must succeed before a query starts,
// and each query is waited for with finish(). The waits share deadline_, set at construction, so
// connecting and all queries together get two seconds, not two each.
class Probe {
 public:
  Probe() {
    loop_ = pa_mainloop_new();
    if (loop_) ctx_ = pa_context_new(pa_mainloop_get_api(loop_), "tolvik call detection");
  }
  ~Probe() {
    if (ctx_) {
      // The context uses the loop's API, so it is closed and released before the loop is freed.
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
    }
    if (loop_) pa_mainloop_free(loop_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  bool connect() {
    if (!ctx_) return false;
    // NOAUTOSPAWN keeps a mere probe from starting a sound server.
    if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    return spin([&] {
      auto s = pa_context_get_state(ctx_);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    }) && pa_context_get_state(ctx_) == PA_CONTEXT_READY;
  }

  // Runs one query to its end; false when it failed, the connection broke or time ran out.
  // The operation is cancelled before returning, so its callback never sees a dead frame.
  bool finish(pa_operation* op, const bool& done) {
    if (!op) return false;
    // An operation can stop running without its callback having set `done`, so the final test
    // keeps that from counting as success.
    bool ok = spin([&] { return done || pa_operation_get_state(op) != PA_OPERATION_RUNNING; }) && done;
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
    return ok;
  }

  pa_context* ctx() { return ctx_; }

 private:
  template <class Pred>
  bool spin(Pred done) {
    while (!done()) {
      // Recomputed on each pass, so a stream of events can't extend the wait. At most 2,000,000
      // microseconds, which fits an int.
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) return false;
      if (pa_mainloop_prepare(loop_, static_cast<int>(left)) < 0) return false;
      if (pa_mainloop_poll(loop_) < 0) return false;
      if (pa_mainloop_dispatch(loop_) < 0) return false;
      // After a break no more answers come; done() is asked once more because the last dispatch
      // may have completed the wait.
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_))) return done();
    }
    return true;
  }

  pa_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  Clock::time_point deadline_ = Clock::now() + probe_limit;
};

// Callback results; each query takes a fresh one, so `done` starts false. `index` is a result of
// the source query but an input to the stream count.
struct Query {
  bool done = false;
  bool found = false;
  std::string name;
  std::uint32_t index = PA_INVALID_INDEX;
  int busy = 0;
};

}  // namespace

bool mic_in_use() {
  Probe p;
  if (!p.connect()) return false;

  Query server;
  auto on_server = [](pa_context*, const pa_server_info* i, void* ud) {
    auto* q = static_cast<Query*>(ud);
    // Copied, because the server info is valid only during the callback.
    if (i && i->default_source_name) q->name = i->default_source_name;
    q->done = true;
  };
  if (!p.finish(pa_context_get_server_info(p.ctx(), on_server, &server), server.done)) return false;
  if (server.name.empty()) return false;

  Query source;
  auto on_source = [](pa_context*, const pa_source_info* i, int eol, void* ud) {
    auto* q = static_cast<Query*>(ud);
    // eol is positive after the last entry and negative on error. Both end the wait; an unknown
    // source leaves `found` false.
    if (eol != 0) {
      q->done = true;
      return;
    }
    if (i) {
      q->found = true;
      q->index = i->index;
    }
  };
  if (!p.finish(pa_context_get_source_info_by_name(p.ctx(), server.name.c_str(), on_source, &source), source.done))
    return false;
  if (!source.found) return false;

  Query outputs;
  outputs.index = source.index;
  auto on_output = [](pa_context*, const pa_source_output_info* i, int eol, void* ud) {
    auto* q = static_cast<Query*>(ud);
    if (eol != 0) {
      q->done = true;
      return;
    }
    if (i && i->source == q->index && i->client != PA_INVALID_INDEX) ++q->busy;
  };
  if (!p.finish(pa_context_get_source_output_info_list(p.ctx(), on_output, &outputs), outputs.done)) return false;
  return outputs.busy > 0;
}

}  // namespace detect
