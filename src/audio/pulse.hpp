#pragma once
// A small client of the sound server (PulseAudio's client API, also served by PipeWire): one
// connection with its own event thread, the few queries the sources need, and one record
// stream. Every wait is bounded by a deadline; releasing the session never waits on the server.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "audio/chunk.hpp"
#include "util/result.hpp"

namespace audio::pulse {

using Deadline = std::chrono::steady_clock::time_point;

struct ServerInfo {
  std::string default_source;
  std::string default_sink;
};

struct SourceInfo {
  std::string name;
  pa_sample_spec spec{};
  pa_channel_map channel_map{};
  bool is_monitor = false;
};

class Session {
 public:
  // Called on the event thread with each block of recorded bytes.
  using ReadFn = std::function<void(const void* data, std::size_t bytes)>;
  // Called on the event thread when a running stream fails, with the server's error text.
  using FailFn = std::function<void(const std::string& error)>;

  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Connects to the default server; never starts a server of its own.
  util::Status connect(const char* client_name, Deadline deadline);
  util::Result<ServerInfo> server_info(Deadline deadline);
  // Nothing when the server knows no such source or sink.
  util::Result<std::optional<SourceInfo>> source_info(const std::string& name, Deadline deadline);
  util::Result<std::optional<std::string>> sink_monitor(const std::string& sink, Deadline deadline);

  // Builds the record stream (nothing flows yet).
  util::Status new_stream(const char* stream_name, const pa_sample_spec& spec, const pa_channel_map& map);
  // Connects the stream to `source` asking for blocks of about `fragment_ms`, and waits until
  // the stream is ready (which does not mean that data has arrived).
  util::Status start_record(const std::string& source, unsigned fragment_ms, ReadFn on_read,
                            FailFn on_fail, Deadline deadline);

  // Stops the stream and the connection and releases the callbacks (and what they hold).
  void close();

  // Whether a wait ran out of time: the server stopped answering during the set-up.
  bool timed_out() const { return timed_out_; }

 private:
  template <class Pred>
  bool wait(Pred done, Deadline deadline);
  // One "info by name" query through `query`: `take` of the entry, nothing when the server
  // knows no such name.
  template <class Info, class T>
  util::Result<std::optional<T>> by_name(
      pa_operation* (*query)(pa_context*, const char*, void (*)(pa_context*, const Info*, int, void*), void*),
      const std::string& name, T (*take)(const Info&), Deadline deadline);
  util::Status run(pa_operation* op, const bool& done, Deadline deadline);
  std::string error_text() const;

  static void on_context_state(pa_context* c, void* self);
  static void on_stream_state(pa_stream* s, void* self);
  static void on_stream_read(pa_stream* s, std::size_t bytes, void* self);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool stream_was_ready_ = false;
  bool timed_out_ = false;
  ReadFn on_read_;
  FailFn on_fail_;
};

// The body of a source thread: opens a session with `open` (which hands `chunks` to the
// stream's callback), reports the outcome once on `ready`, records until `stop` closes, then
// closes the session, which releases the callback and with it the chunk channel's sending end.
// A set-up that ran out of time is not answered at all: the server did not say why, and the
// start reports a source that never answered with its own time-out text.
using OpenFn = util::Status (*)(Session& session, Sender<AudioChunk> chunks);
void run_source(OpenFn open, Sender<AudioChunk> chunks, Receiver<Stop> stop, Sender<util::Status> ready);

}  // namespace audio::pulse
