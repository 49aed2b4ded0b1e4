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
#include "lib/app_state.hpp"
#include "lib/core.hpp"
#include "platform/dialogs.hpp"
#include "util/json.hpp"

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

// Shell operations without windows: visibility is remembered, dialogs are answered Yes.
class HeadlessOps : public cmd::PageOps {
 public:
  void run(const std::string& window, const std::string& op, const util::json& args,
           std::function<void(cmd::Reply)> done) override {
    if (op == "window|is_visible") return done(util::ordered_json(window == "main"));
    if (op == "dialog|message") return done(util::ordered_json(true));
    done(util::ordered_json(nullptr));
  }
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

}  // namespace

int main() {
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
  dispatcher.set_state(state->get());
  HeadlessOps ops;
  cmd::Bridge bridge(dispatcher, ops);

  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      util::json m = util::json::parse(line, nullptr, false);
      std::string window = "main";
      if (m.is_object() && m.contains("window") && m["window"].is_string()) window = m["window"];
      main_thread.post([&bridge, window, line] { bridge.receive(window, line); });
    }
    main_thread.stop();
  });
  main_thread.loop();
  reader.join();
  runtime.shutdown(std::chrono::seconds(30));
  diag::log("exited");
  return 0;
}
