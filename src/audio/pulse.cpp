/*
 * Wraps the sound server's asynchronous client in blocking calls with a deadline. A session
 * connects, looks up devices, creates a stream and starts recording, in that order; these steps
 * take the event-thread lock, issue a request and sleep in wait until a callback signals a change.
 * Once recording, the event thread hands sound to the read function without the caller's help.
 * run_source drives this life cycle for a capture thread, and close undoes it from any stage.
 */
#include "audio/pulse.hpp"

#include <algorithm>

namespace audio::pulse {

namespace {

// Lives in the stack frame of wait, which frees the timer event before returning.
struct Timer {
  bool fired = false;
  pa_threaded_mainloop* loop = nullptr;
};

void on_timer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* ud) {
  auto* t = static_cast<Timer*>(ud);
  t->fired = true;
  pa_threaded_mainloop_signal(t->loop, 0);
}

// A deadline already past gives 0, which fires at once; without the clamp a negative value would
// become a huge unsigned delay.
pa_usec_t usec_until(Deadline d) {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(d - std::chrono::steady_clock::now());
  return static_cast<pa_usec_t>(std::max<std::int64_t>(left.count(), 0));
}

// Holds the event-thread lock for one scope.
struct Locked {
  explicit Locked(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
  ~Locked() { pa_threaded_mainloop_unlock(loop); }
  pa_threaded_mainloop* loop = nullptr;
};

std::string text_or(const char* s) { return s ? s : ""; }

}  // namespace

Session::~Session() { close(); }

// With the loop locked: waits until `done` holds or the deadline passes.
template <class Pred>
bool Session::wait(Pred done, Deadline deadline) {
  // Skips the timer when there is nothing to wait for, so a met condition succeeds even after the
  // deadline.
  if (done()) return true;
  Timer timer{false, loop_};
  // The timer runs on the sound library's own clock, so the time left is added to that clock's
  // present value.
  pa_time_event* ev = pa_context_rttime_new(ctx_, pa_rtclock_now() + usec_until(deadline), on_timer, &timer);
  while (!done() && !timer.fired) pa_threaded_mainloop_wait(loop_);
  if (ev) pa_threaded_mainloop_get_api(loop_)->time_free(ev);
  // Tested again because the result may arrive together with the timer; it then counts as success.
  // Otherwise the timeout is remembered for the rest of the session, and run_source reads it.
  if (done()) return true;
  timed_out_ = true;
  return false;
}

// With the loop locked: runs one query to its end, or cancels it when the connection fails or
// the deadline passes, so that its callback (which points into the caller's frame) never runs late.
util::Status Session::run(pa_operation* op, const bool& done, Deadline deadline) {
  if (!op) return util::fail(error_text());
  const auto connected = [&] { return PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_)); };
  // A lost connection also ends the wait, as its callback might never come. The return value is
  // not needed: the done flag tells whether the reply arrived.
  wait([&] { return done || !connected(); }, deadline);
  const bool finished = done;
  if (!finished) pa_operation_cancel(op);
  pa_operation_unref(op);
  // Still connected means the deadline passed; otherwise the context holds the reason.
  if (!finished) return util::fail(connected() ? pa_strerror(PA_ERR_TIMEOUT) : error_text());
  return {};
}

std::string Session::error_text() const { return pa_strerror(pa_context_errno(ctx_)); }

// Only wakes the waiting thread, which reads the new state itself.
void Session::on_context_state(pa_context*, void* self) {
  pa_threaded_mainloop_signal(static_cast<Session*>(self)->loop_, 0);
}

util::Status Session::connect(const char* client_name, Deadline deadline) {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return util::fail("Out of memory");
  // A loop that did not start is freed and cleared here, so close finds nothing to do. Later
  // failures leave their objects for close to release.
  if (pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    return util::fail("Could not start the sound server thread");
  }
  Locked lock(loop_);
  ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), client_name);
  if (!ctx_) return util::fail("Out of memory");
  pa_context_set_state_callback(ctx_, on_context_state, this);
  // Uses the default server and does not start one when none is running.
  if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return util::fail(error_text());
  // Settled means ready or failed; the states in between keep the wait going.
  const bool settled = wait(
      [&] {
        auto s = pa_context_get_state(ctx_);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
      },
      deadline);
  if (!settled) return util::fail(pa_strerror(PA_ERR_TIMEOUT));
  if (pa_context_get_state(ctx_) != PA_CONTEXT_READY) return util::fail(error_text());
  return {};
}

namespace {

struct ServerQuery {
  pa_threaded_mainloop* loop = nullptr;
  bool done = false;
  ServerInfo info;
};

// The state of one by-name query; the callback runs on the event thread with the loop locked.
template <class Info, class T>
struct ByNameQuery {
  pa_threaded_mainloop* loop = nullptr;
  T (*take)(const Info&) = nullptr;
  bool done = false;
  bool failed = false;
  std::optional<T> value;

  // The library calls this with eol 0 for an entry, above 0 at the end of the list and below 0 on
  // an error. An unknown name is not a failure: it ends the query with no value.
  static void on_info(pa_context* c, const Info* i, int eol, void* ud) {
    auto* q = static_cast<ByNameQuery*>(ud);
    if (eol < 0) {
      q->failed = pa_context_errno(c) != PA_ERR_NOENTITY;
    } else if (i) {
      q->value = q->take(*i);
      // An entry does not finish the query; the closing call does, and it wakes the caller.
      return;
    }
    q->done = true;
    pa_threaded_mainloop_signal(q->loop, 0);
  }
};

}  // namespace


util::Result<ServerInfo> Session::server_info(Deadline deadline) {
  Locked lock(loop_);
  ServerQuery q;
  q.loop = loop_;
  pa_operation* op = pa_context_get_server_info(
      ctx_,
      [](pa_context*, const pa_server_info* i, void* ud) {
        auto* q = static_cast<ServerQuery*>(ud);
        // A null reply still ends the query and leaves both names empty.
        if (i) {
          q->info.default_source = text_or(i->default_source_name);
          q->info.default_sink = text_or(i->default_sink_name);
        }
        q->done = true;
        pa_threaded_mainloop_signal(q->loop, 0);
      },
      &q);
  if (auto st = run(op, q.done, deadline); !st) return util::fail(st.error());
  return q.info;
}

// Three outcomes: a value, nothing when the name is unknown, or an error. The query state sits in
// this frame, which is sound because run returns only once the query is finished or cancelled.
template <class Info, class T>
util::Result<std::optional<T>> Session::by_name(
    pa_operation* (*query)(pa_context*, const char*, void (*)(pa_context*, const Info*, int, void*), void*),
    const std::string& name, T (*take)(const Info&), Deadline deadline) {
  Locked lock(loop_);
  ByNameQuery<Info, T> q;
  q.loop = loop_;
  q.take = take;
  pa_operation* op = query(ctx_, name.c_str(), &ByNameQuery<Info, T>::on_info, &q);
  if (auto st = run(op, q.done, deadline); !st) return util::fail(st.error());
  if (q.failed) return util::fail(error_text());
  return q.value;
}

util::Result<std::optional<SourceInfo>> Session::source_info(const std::string& name, Deadline deadline) {
  return by_name<pa_source_info, SourceInfo>(
      pa_context_get_source_info_by_name, name,
      +[](const pa_source_info& i) {
        // A source that belongs to a sink is a monitor, recording what that output plays.
        return SourceInfo{text_or(i.name), i.sample_spec, i.channel_map, i.monitor_of_sink != PA_INVALID_INDEX};
      },
      deadline);
}

util::Result<std::optional<std::string>> Session::sink_monitor(const std::string& sink, Deadline deadline) {
  return by_name<pa_sink_info, std::string>(
      pa_context_get_sink_info_by_name, sink, +[](const pa_sink_info& i) { return text_or(i.monitor_source_name); },
      deadline);
}

void Session::on_stream_state(pa_stream* s, void* ud) {
  auto* self = static_cast<Session*>(ud);
  const auto state = pa_stream_get_state(s);
  if (state == PA_STREAM_READY) self->stream_was_ready_ = true;
  // A failure before the stream was ready is returned by start_record instead, so it is not
  // reported twice.
  if (state == PA_STREAM_FAILED && self->stream_was_ready_ && self->on_fail_)
    self->on_fail_(self->error_text());
  pa_threaded_mainloop_signal(self->loop_, 0);
}

void Session::on_stream_read(pa_stream* s, std::size_t, void* ud) {
  auto* self = static_cast<Session*>(ud);
  while (pa_stream_readable_size(s) > 0) {
    const void* data = nullptr;
    std::size_t n = 0;
    // Zero bytes means the buffer is empty, and there is nothing to drop.
    if (pa_stream_peek(s, &data, &n) < 0 || n == 0) return;
    if (data && self->on_read_) self->on_read_(data, n);  // a hole (no data) is skipped
    // The data is valid only until this call, so the read function must be done with it by now.
    // Holes are dropped too, or the loop would meet the same one again.
    pa_stream_drop(s);
  }
}

util::Status Session::new_stream(const char* stream_name, const pa_sample_spec& spec, const pa_channel_map& map) {
  Locked lock(loop_);
  stream_ = pa_stream_new(ctx_, stream_name, &spec, &map);
  if (!stream_) return util::fail(error_text());
  return {};
}

util::Status Session::start_record(const std::string& source, unsigned fragment_ms, ReadFn on_read,
                                   FailFn on_fail, Deadline deadline) {
  Locked lock(loop_);
  on_read_ = std::move(on_read);
  on_fail_ = std::move(on_fail);
  // Set before connecting, so that no state change or first block is missed.
  pa_stream_set_state_callback(stream_, on_stream_state, this);
  pa_stream_set_read_callback(stream_, on_stream_read, this);
  pa_buffer_attr attr;
  // The value -1 leaves a setting to the server; only the fragment size matters for recording
  // here.
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  // For example, 10 ms of 16-bit stereo at 48000 Hz is 480 frames of 4 bytes, 1920 bytes.
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragment_ms * PA_USEC_PER_MSEC, pa_stream_get_sample_spec(stream_)));
  if (pa_stream_connect_record(stream_, source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
    return util::fail(error_text());
  const bool settled = wait(
      [&] {
        auto s = pa_stream_get_state(stream_);
        return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
      },
      deadline);
  if (!settled) return util::fail(pa_strerror(PA_ERR_TIMEOUT));
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) return util::fail(error_text());
  return {};
}

void Session::close() {
  // Makes a second call harmless: run_source closes the session and the destructor calls this
  // again.
  if (!loop_) return;
  {
    Locked lock(loop_);
    if (stream_) {
      // Callbacks are removed first, so disconnecting does not call back into the session.
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      if (pa_stream_get_state(stream_) != PA_STREAM_UNCONNECTED) pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    if (ctx_) {
      pa_context_set_state_callback(ctx_, nullptr, nullptr);
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
      ctx_ = nullptr;
    }
  }
  // Called after the lock is released: stopping waits for the event thread, which may need that
  // lock to finish.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
  // The event thread is gone, so nothing can be using these functions. Dropping the read function
  // also destroys what it captured, such as the microphone's sending end, whose channel then
  // closes.
  on_read_ = nullptr;
  on_fail_ = nullptr;
}

void run_source(OpenFn open, Sender<AudioChunk> chunks, Receiver<Stop> stop, Sender<util::Status> ready) {
  Session session;
  if (auto st = open(session, std::move(chunks)); !st) {
    session.close();
    // After a timeout nothing is sent; the ready channel just closes when this returns, if this
    // was its last sending end.
    if (!session.timed_out()) ready.send(util::fail(st.error()));
    return;
  }
  ready.send(util::Status{});
  // Blocks until the stop channel closes; recording runs on the event thread meanwhile.
  stop.recv();
  session.close();
}

}  // namespace audio::pulse
