// The headless test host: the core without windows. Each line on standard input is one page
// message (docs/bridge.md) with the sending window's label in "window"; each line on standard
// output is one message to a page with the receiving window's label. Standard output carries
// nothing else: everything libraries print goes to standard error. The host exits when its
// input ends and the commands still running have replied.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "command/bridge.hpp"
#include "command/command.hpp"
#include "diag/diag.hpp"
#include "capture/types.hpp"
#include "lib/app_state.hpp"
#include "lib/core.hpp"
#include "capture/session.hpp"
#include "platform/dialogs.hpp"
#include "scripted_recogniser.hpp"
#include "support/null_desktop.hpp"
#include "transcribe/models.hpp"
#include "util/json.hpp"
#include "whisper/blas.hpp"

namespace {

class StdoutOutbox : public cmd::Outbox {
 public:
  explicit StdoutOutbox(int fd) : fd_(fd) {}
  void post(const std::string& window, std::string message) override {
    std::string line = "{\"window\":" + util::dump(util::json(window)) + "," + message.substr(1) + "\n";
    std::lock_guard<std::mutex> lock(m_);
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n <= 0) return;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  std::vector<std::string> windows() const override { return {"main", "assistant"}; }

 private:
  int fd_;
  std::mutex m_;
};

class QueueMainThread : public cmd::MainThread {
 public:
  void post(std::function<void()> fn) override {
    std::lock_guard<std::mutex> lock(m_);
    queue_.push_back(std::move(fn));
    cv_.notify_one();
  }
  bool is_current() const override { return std::this_thread::get_id() == owner_; }
  // Runs posted work until `stop` is posted.
  void loop() {
    owner_ = std::this_thread::get_id();
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return !queue_.empty(); });
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      if (!fn) return;
      fn();
    }
  }
  void stop() { post(nullptr); }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::thread::id owner_;
};

// The desktop without windows: visibility remembered, click-through stored and announced,
// every shortcut accepted.
class HeadlessDesktop : public testsupport::NullDesktop {
 public:
  HeadlessDesktop(AppState& state, cmd::Outbox& out) : state_(state), events_(out) {}
  void show(const std::string& label) override { set_visible(label, true); }
  void show_existing(const std::string& label) override { set_visible(label, true); }
  void toggle(const std::string& label) override { set_visible(label, !visible(label)); }
  void set_click_through(bool on) override {
    state_.click_through.store(on, std::memory_order_relaxed);
    events_.emit("assistant:click-through", util::ordered_json(on));
  }

  bool visible(const std::string& label) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = visible_.find(label);
    return it == visible_.end() ? label == "main" : it->second;
  }

 private:
  void set_visible(const std::string& label, bool on) {
    std::lock_guard<std::mutex> lock(m_);
    visible_[label] = on;
  }
  AppState& state_;
  cmd::Events events_;
  std::mutex m_;
  std::map<std::string, bool> visible_;
};

// Shell operations without windows: visibility as the desktop has it, dialogs answered Yes.
class HeadlessOps : public cmd::PageOps {
 public:
  explicit HeadlessOps(HeadlessDesktop& desktop) : desktop_(desktop) {}
  void run(const std::string& window, const std::string& op, const util::json& args,
           std::function<void(cmd::Reply)> done) override {
    if (op == "window|is_visible") return done(util::ordered_json(desktop_.visible(window)));
    if (op == "dialog|message") return done(util::ordered_json(true));
    done(util::ordered_json(nullptr));
  }

 private:
  HeadlessDesktop& desktop_;
};

// File dialogs answered from scripts set by test-only commands; cancelled when none is set.
class ScriptedDialogs : public platform::Dialogs {
 public:
  util::Result<std::optional<std::filesystem::path>> save_file(const std::string&,
                                                               const std::vector<platform::FileFilter>&) override {
    return next(save_);
  }
  util::Result<std::optional<std::filesystem::path>> open_file(const std::vector<platform::FileFilter>&) override {
    return next(open_);
  }
  void script(bool save, std::vector<std::string> paths) {
    std::lock_guard<std::mutex> lock(m_);
    (save ? save_ : open_) = std::deque<std::string>(paths.begin(), paths.end());
  }

 private:
  std::optional<std::filesystem::path> next(std::deque<std::string>& q) {
    std::lock_guard<std::mutex> lock(m_);
    if (q.empty()) return std::nullopt;
    std::string p = q.front();
    q.pop_front();
    if (p.empty()) return std::nullopt;  // an empty entry is a cancel
    return std::filesystem::path(p);
  }
  std::mutex m_;
  std::deque<std::string> save_, open_;
};

// Commands only the test host has: they set up what a test needs in place of the desktop.
void register_test_commands(cmd::Dispatcher& d, ScriptedDialogs& dialogs) {
  // {anthropic: origin} points the Anthropic dialect at a test server; {wait_ms} shortens retry waits.
  d.add("test_ai_origin", cmd::Mode::Main, [](cmd::Call& c) -> cmd::Reply {
    c.app().services.ai.anthropic_origin = c.args.text("anthropic");
    return cmd::null_reply();
  });
  d.add("test_ai_wait", cmd::Mode::Main, [](cmd::Call& c) -> cmd::Reply {
    c.app().services.ai.wait_unit = std::chrono::milliseconds(c.args.u64("ms"));
    return cmd::null_reply();
  });
  // {paths: [...]} answers the next open (or save) dialogs in order; "" stands for Cancel.
  for (bool save : {false, true}) {
    d.add(save ? "test_dialog_save" : "test_dialog_open", cmd::Mode::Main, [&dialogs, save](cmd::Call& c) -> cmd::Reply {
      std::vector<std::string> paths;
      for (const auto& p : c.args.any("paths")) paths.push_back(p.get<std::string>());
      dialogs.script(save, paths);
      return cmd::null_reply();
    });
  }
}

// {session_id, speaker, text, start_ms, end_ms, persist} stands in for a recognised utterance:
// the segment is stored when `persist` is set (with its row id) and sent as "transcript:segment"
// to every window, as the transcriber would; unstored segments get ids -1, -2, ...
void register_test_segment_commands(cmd::Dispatcher& d) {
  d.add("test_inject_segment", cmd::Mode::Main, [](cmd::Call& c) -> cmd::Reply {
    static std::int64_t unstored = 0;
    capture::TranscriptSegment seg;
    seg.session_id = c.args.text("session_id");
    seg.speaker = c.args.text("speaker");
    seg.text = c.args.text("text");
    seg.start_ms = c.args.u64("start_ms");
    seg.end_ms = c.args.u64("end_ms");
    if (c.args.boolean("persist")) {
      auto id = c.app().storage->seg_insert(seg.session_id, seg.speaker, seg.text, static_cast<std::int64_t>(seg.start_ms),
                                            static_cast<std::int64_t>(seg.end_ms));
      if (!id) return util::fail(id.error());
      seg.id = *id;
    } else {
      seg.id = -(++unstored);
    }
    auto payload = capture::to_json(seg);
    c.events.emit("transcript:segment", payload);
    return payload;
  });
}

// Model-host commands: {base, digests?: {name: sha256}, sizes?: {name: size_mb}} points the
// speech-model downloads at a test server and lets small files of its own pass as models.
void register_test_model_commands(cmd::Dispatcher& d) {
  d.add("test_model_source", cmd::Mode::Main, [](cmd::Call& c) -> cmd::Reply {
    transcribe::ModelSource source;
    source.base = c.args.text("base");
    auto optional = [&](const char* key) {
      try {
        return c.args.any(key);
      } catch (const cmd::ArgError&) {
        return util::json();  // absent
      }
    };
    util::json digests = optional("digests"), sizes = optional("sizes");
    try {
      if (digests.is_object())
        for (const auto& [name, digest] : digests.items()) source.digests[name] = digest.get<std::string>();
      if (sizes.is_object())
        for (const auto& [name, mb] : sizes.items()) source.sizes_mb[name] = mb.get<std::uint32_t>();
    } catch (const util::json::exception& e) {
      return util::fail(std::string("test_model_source: ") + e.what());
    }
    c.app().services.models = std::move(source);
    return cmd::null_reply();
  });
}

}  // namespace

int main() {
  whisper::blas::hold_to_one_thread();  // while this is the only thread
  int protocol = ::dup(STDOUT_FILENO);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);

  auto state = lib::setup_core();
  if (!state) {
    std::fprintf(stderr, "Failed to setup app: %s\n", state.error().c_str());
    return 1;
  }
  StdoutOutbox out(protocol);
  QueueMainThread main_thread;
  cmd::Runtime runtime;
  cmd::Dispatcher dispatcher(out, runtime, main_thread);
  lib::register_commands(dispatcher);
  ScriptedDialogs dialogs;
  (*state)->services.dialogs = &dialogs;
  register_test_commands(dispatcher, dialogs);
  register_test_model_commands(dispatcher);
  register_test_segment_commands(dispatcher);
  HeadlessDesktop desktop(**state, out);
  (*state)->services.desktop = &desktop;
  hosttest::install_scripted_recogniser(dispatcher, **state);
  (*state)->services.emit = [&dispatcher](const std::string& e, const util::ordered_json& p) {
    dispatcher.events().emit(e, p);
  };
  dispatcher.set_state(state->get());
  HeadlessOps ops(desktop);
  cmd::Bridge bridge(dispatcher, ops);

  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      util::json m = util::parse_json(line).value;  // a message too deep still names its window
      std::string window = "main";
      if (m.is_object() && m.contains("window") && m["window"].is_string()) window = m["window"];
      main_thread.post([&bridge, window, line] { bridge.receive(window, line); });
    }
    main_thread.stop();
  });
  main_thread.loop();
  reader.join();
  runtime.shutdown(std::chrono::seconds(30));
  capture::stop(**state, nullptr);  // its threads emit through the dispatcher
  diag::log("exited");
  return 0;
}
