// The window commands of the pages: the floating assistant's visibility, click-through and
// default place, and bringing the main window forward. All run in the dispatcher.
#include "command/command.hpp"
#include "lib/app_state.hpp"
#include "lib/desktop_ops.hpp"

namespace lib {

namespace {

using cmd::Call;
using cmd::Mode;
using cmd::Reply;

// Without a desktop (a core with no windows) the commands have nothing to act on.
DesktopOps* desktop(Call& c) { return c.app().services.desktop; }

Reply toggle_assistant(Call& c) {
  if (auto* d = desktop(c)) d->toggle("assistant");
  return cmd::null_reply();
}

Reply show_main(Call& c) {
  if (auto* d = desktop(c)) d->show_existing("main");
  return cmd::null_reply();
}

Reply assistant_click_through_set(Call& c) {
  bool on = c.args.boolean("on");
  DesktopOps* d = desktop(c);
  if (!d) {
    c.app().click_through.store(on, std::memory_order_relaxed);
    return cmd::null_reply();
  }
  d->set_click_through(on);
  return cmd::null_reply();
}

Reply assistant_click_through_get(Call& c) {
  return util::ordered_json(c.app().click_through.load(std::memory_order_relaxed));
}

Reply assistant_reset_position(Call& c) {
  DesktopOps* d = desktop(c);
  if (!d) return util::fail("Floating assistant not found");
  if (auto s = d->reset_assistant_position(); !s) return util::fail(s.error());
  return cmd::null_reply();
}

}  // namespace

void register_desktop_commands(cmd::Dispatcher& d) {
  d.add("toggle_assistant", Mode::Main, toggle_assistant);
  d.add("show_main", Mode::Main, show_main);
  d.add("assistant_click_through_set", Mode::Main, assistant_click_through_set);
  d.add("assistant_click_through_get", Mode::Main, assistant_click_through_get);
  d.add("assistant_reset_position", Mode::Main, assistant_reset_position);
}

}  // namespace lib
