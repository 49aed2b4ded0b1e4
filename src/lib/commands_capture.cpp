// The capture commands. Start and stop run on the blocking pool; the status query too, since
// a start holds the capture lock for as long as its sources take to get ready.
#include "capture/session.hpp"
#include "lib/app_state.hpp"
#include "lib/core.hpp"

namespace lib {

namespace {

using cmd::Call;
using cmd::Mode;
using cmd::Reply;

// Events of a capture go to every window through the dispatcher of the command that started it.
capture::EmitFn emitter(const Call& c) {
  const cmd::Events* events = &c.events;
  return [events](const std::string& event, const util::ordered_json& payload) { events->emit(event, payload); };
}

}  // namespace

void register_capture_commands(cmd::Dispatcher& d) {
  d.add("capture_start", Mode::AsyncBlocking, [](Call& c) -> Reply {
    auto options = c.args.record<capture::CaptureOptions>("options", capture::options_from_json);
    AppState& app = c.app();
    auto emit = emitter(c);
    auto started = c.blocking([&] { return capture::start(app, emit, options); });
    if (!started) return util::fail(started.error());
    return capture::to_json(*started);
  });
  d.add("capture_stop", Mode::AsyncBlocking, [](Call& c) -> Reply {
    AppState& app = c.app();
    auto emit = emitter(c);
    return capture::to_json(c.blocking([&] { return capture::stop(app, emit); }));
  });
  d.add("capture_status", Mode::AsyncBlocking, [](Call& c) -> Reply {
    AppState& app = c.app();
    return capture::to_json(c.blocking([&] { return capture::status(app); }));
  });
}

}  // namespace lib
