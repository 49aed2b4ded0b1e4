#pragma once
// The native core without windows, for command tests: a private data folder, the real set-up
// and command table, a main thread run by hand, and every message collected per window.
// Services can be swapped on `state` after construction: commands read them when they run.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "diag/diag.hpp"
#include "lib/core.hpp"
#include "support/outbox.hpp"
#include "support/temp_dir.hpp"

namespace testsupport {

class Core {
 public:
  // `seed` runs before set-up with the data folder set-up is about to use (not created yet).
  explicit Core(const std::function<void(const std::filesystem::path&)>& seed = {}) {
    diag::reset_for_tests();
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    dir = home.path() / "com.tolvik.app";
    if (seed) seed(dir);
    auto s = lib::setup_core();
    if (!s) throw std::runtime_error(s.error());
    state = std::move(*s);
    lib::register_commands(d);
    d.set_state(state.get());
  }
  virtual ~Core() {
    shutdown();
    state.reset();
    diag::reset_for_tests();
  }
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Joins every command thread. A fixture whose own members serve running commands calls
  // this first in its destructor, before those members go.
  void shutdown() { runtime.shutdown(std::chrono::seconds(10)); }

  std::int64_t send(const std::string& name, const util::json& args = util::json::object(),
                    const std::string& window = "main") {
    const std::int64_t id = next++;
    d.invoke(window, id, name, args);
    return id;
  }
  // Invokes a command from the main window and waits for its reply.
  util::json call(const std::string& name, const util::json& args = util::json::object(),
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return out.reply("main", send(name, args), limit);
  }
  // The payloads of the events of one name that reached a window, in order.
  std::vector<util::json> events(const std::string& name, const std::string& window = "main") const {
    std::vector<util::json> found;
    for (const auto& m : out.of(window))
      if (m.value("t", "") == "event" && m.value("event", "") == name) found.push_back(m["payload"]);
    return found;
  }

  TempDir home;
  std::filesystem::path dir;  // the data folder
  std::unique_ptr<AppState> state;
  CollectingOutbox out;
  cmd::Runtime runtime;
  ManualMainThread main;
  cmd::Dispatcher d{out, runtime, main};

 private:
  std::int64_t next = 1;
};

}  // namespace testsupport
