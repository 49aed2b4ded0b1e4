// Page messages into a headless core: the real set-up in a private data folder, with the
// commands that stay inside it (settings, stored records, the log, app_info). Each line of the
// input is one message from the main window. Every message the core sends back must be one
// readable JSON object.
#include <cstdlib>
#include <functional>
#include <memory>

#include "command/bridge.hpp"
#include "command/command.hpp"
#include "lib/core.hpp"
#include "scratch.hpp"
#include "support/outbox.hpp"

namespace lib {
void register_core_commands(cmd::Dispatcher& d);
void register_record_commands(cmd::Dispatcher& d);
}  // namespace lib

namespace {

class CheckingOutbox : public cmd::Outbox {
 public:
  void post(const std::string&, std::string message) override {
    util::ParsedJson m = util::parse_json(message);
    // Replies may wrap a stored value a level or two past the bound; they must still parse.
    if (m.fault == util::JsonFault::malformed || !m.value.is_object()) std::abort();
  }
  std::vector<std::string> windows() const override { return {"main", "assistant"}; }
};

class NoOps : public cmd::PageOps {
 public:
  void run(const std::string&, const std::string&, const util::json&, std::function<void(cmd::Reply)> done) override {
    done(cmd::null_reply());
  }
};

struct Core {
  CheckingOutbox out;
  cmd::Runtime runtime;
  testsupport::ManualMainThread main;
  cmd::Dispatcher d{out, runtime, main};
  NoOps ops;
  cmd::Bridge bridge{d, ops};
  std::unique_ptr<AppState> state;

  Core() {
    ::setenv("XDG_DATA_HOME", fuzz::scratch_dir().c_str(), 1);
    auto s = lib::setup_core();
    if (!s) std::abort();
    state = std::move(*s);
    lib::register_core_commands(d);
    lib::register_record_commands(d);
    // It would start the file manager.
    d.add("open_logs_folder", cmd::Mode::Main, [](cmd::Call&) { return cmd::null_reply(); });
    d.set_state(state.get());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Core* core = new Core;  // lives for the whole run, like the app's
  std::string_view input = fuzz::text_of(data, size);
  while (!input.empty()) {
    std::size_t nl = input.find('\n');
    core->bridge.receive("main", std::string(input.substr(0, nl)));
    core->main.drain();
    input.remove_prefix(nl == std::string_view::npos ? input.size() : nl + 1);
  }
  return 0;
}
