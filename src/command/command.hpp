#pragma once
// The command table: named commands called by the pages with a JSON object of arguments,
// answered exactly once with a JSON value or the user's error text.
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "command/pool.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

struct AppState;

namespace cmd {

using util::json;
using util::ordered_json;

// The id a page gave one call: a JSON integer in the signed or the unsigned 64-bit range,
// carried back in the reply exactly as the page wrote it.
class CallId {
 public:
  CallId(std::int64_t id) : value_(id) {}  // NOLINT: ids chosen by the core's own callers
  // The id of a message's "id" member; none when it is not such an integer.
  static std::optional<CallId> of(const json& v);
  const ordered_json& value() const { return value_; }

 private:
  explicit CallId(ordered_json v) : value_(std::move(v)) {}
  ordered_json value_;
};

// A command's answer: its result as JSON, or the message shown to the user.
using Reply = util::Result<ordered_json>;

enum class Mode {
  Main,           // runs inside the dispatcher, on the main thread
  Async,          // runs as a task of the worker pool
  AsyncBlocking,  // as Async; its blocking work runs on the blocking pool (Call::blocking)
};

// Where messages for the pages go. post() is called from any thread, never waits for the
// main thread, and delivers each window's messages in the order of the calls.
class Outbox {
 public:
  virtual ~Outbox() = default;
  virtual void post(const std::string& window, std::string message) = 0;
  virtual std::vector<std::string> windows() const = 0;
};

// Events from the core to the pages: to every window, or to one window by label.
class Events {
 public:
  explicit Events(Outbox& out) : out_(out) {}
  void emit(const std::string& event, const ordered_json& payload) const;
  void emit_to(const std::string& window, const std::string& event, const ordered_json& payload) const;

 private:
  Outbox& out_;
};

// Runs work on the main thread (the GTK loop in the app, the host's loop in the test host).
class MainThread {
 public:
  virtual ~MainThread() = default;
  virtual void post(std::function<void()> fn) = 0;
  virtual bool is_current() const = 0;
};

// The two pools of the asynchronous runtime.
struct Runtime {
  Pool workers{"worker", 64};
  Pool blocking{"blocking", 64};
  bool shutdown(std::chrono::milliseconds limit) {
    bool a = workers.shutdown(limit);
    bool b = blocking.shutdown(limit);
    return a && b;
  }
};

// Thrown by the argument readers; the dispatcher turns it into the invalid-argument text.
struct ArgError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the arguments of one call, in the order the command asks for them.
class Args {
 public:
  Args(const json& object, std::string command) : obj_(object), command_(std::move(command)) {}
  std::string text(const char* key) const;
  std::int64_t i64(const char* key) const;
  std::uint64_t u64(const char* key) const;
  bool boolean(const char* key) const;
  json any(const char* key) const;  // any value, null included
  // A record read by its own rules: `read` returns the record or the reader's description.
  template <class T, class F>
  T record(const char* key, F&& read) const {
    const json& v = present(key);
    util::Result<T> r = read(v);
    if (!r) throw ArgError(invalid(key, r.error()));
    return std::move(*r);
  }

 private:
  const json& present(const char* key) const;
  std::string invalid(const char* key, const std::string& why) const;
  const json& obj_;
  std::string command_;
};

// One call as a command body sees it.
struct Call {
  const std::string& name;
  const std::string& window;  // label of the calling window
  Args args;
  AppState* state;            // null only in tests that need none
  const Events& events;
  Runtime& runtime;
  MainThread& main;

  AppState& app() const;

  // Runs `fn` as one task of the blocking pool and waits for it. When the task ends without a
  // result (it throws), the failure's description becomes the error.
  template <class F>
  auto blocking(F&& fn) const -> decltype(fn()) {
    using R = decltype(fn());
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    bool queued = runtime.blocking.submit([promise, fn = std::forward<F>(fn)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          promise->set_value();
        } else {
          promise->set_value(fn());
        }
      } catch (const std::exception& e) {
        promise->set_exception(std::make_exception_ptr(BlockingFailed(e.what())));
      } catch (...) {
        promise->set_exception(std::make_exception_ptr(BlockingFailed("unknown failure")));
      }
    });
    if (!queued) throw BlockingFailed("the application is shutting down");
    return future.get();
  }

  struct BlockingFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
};

using Handler = std::function<Reply(Call&)>;

struct Command {
  Mode mode;
  Handler run;
};

// Reply helpers.
inline Reply null_reply() { return ordered_json(nullptr); }

class Dispatcher {
 public:
  Dispatcher(Outbox& out, Runtime& runtime, MainThread& main);

  void add(const std::string& name, Mode mode, Handler run);
  void set_state(AppState* state) { state_.store(state); }

  // Handles one invoke from a page; the reply (or error) reaches that window exactly once.
  // Called on the main thread.
  void invoke(const std::string& window, const CallId& id, const std::string& name, const json& args);

  const Events& events() const { return events_; }
  Outbox& outbox() { return out_; }

  // The reply message texts of the bridge.
  static std::string reply_ok(const CallId& id, const ordered_json& value);
  static std::string reply_error(const CallId& id, const std::string& text);

 private:
  void run_and_reply(const std::string& window, const CallId& id, const std::string& name,
                     const Command& c, const json& args);

  Outbox& out_;
  Runtime& runtime_;
  MainThread& main_;
  Events events_;
  std::map<std::string, Command> table_;
  std::atomic<AppState*> state_{nullptr};
};

}  // namespace cmd
