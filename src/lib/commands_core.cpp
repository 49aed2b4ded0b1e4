// Small commands of the core: app_info, the diagnostic log's commands and the settings.
#include <fmt/format.h>

#include "diag/diag.hpp"
#include "lib/app_state.hpp"
#include "lib/core.hpp"
#include "lib/desktop_ops.hpp"

namespace lib {

namespace {

using cmd::Call;
using cmd::Mode;
using cmd::Reply;
using util::ordered_json;

constexpr const char* build_os() {
#if defined(__APPLE__)
  return "macos";
#elif defined(__linux__)
  return "linux";
#else
  return "unknown";
#endif
}

constexpr const char* build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

Reply app_info(Call&) {
  ordered_json info = ordered_json::object();
  info["version"] = TOLVIK_VERSION;
  info["os"] = build_os();
  info["arch"] = build_arch();
  return info;
}

Reply diag_recent(Call& c) {
  auto lines = c.args.u64("lines");
  ordered_json out = ordered_json::array();
  for (auto& l : diag::recent(lines)) out.push_back(std::move(l));
  return out;
}

Reply diag_report(Call& c) {
  auto window = c.args.text("window");
  auto message = c.args.text("message");
  diag::report(window, message);
  return cmd::null_reply();
}

Reply open_logs_folder(Call&) {
  if (auto r = diag::open_folder(); !r) return util::fail(r.error());
  return cmd::null_reply();
}

Reply settings_get(Call& c) { return settings::to_json(c.app().settings.get()); }

void log_changes(const Settings& old_s, const Settings& new_s) {
  struct Switch {
    bool Settings::*field;
    const char* label;
  };
  static const Switch switches[] = {
      {&Settings::show_in_dock, "show in Dock"},
      {&Settings::show_menu_bar_icon, "menu bar icon"},
      {&Settings::assistant_always_on_top, "assistant always on top"},
      {&Settings::assistant_all_spaces, "assistant on all Spaces"},
      {&Settings::assistant_focus_on_show, "assistant takes focus"},
      {&Settings::detect_meetings, "call detection"},
      {&Settings::hide_from_capture, "capture privacy"},
  };
  for (const auto& s : switches)
    if (old_s.*s.field != new_s.*s.field) diag::log(fmt::format("setting {}: {}", s.label, new_s.*s.field ? "on" : "off"));
  if (old_s.detect_interval_secs != new_s.detect_interval_secs)
    diag::log(fmt::format("setting call detection interval: {} s", new_s.detect_interval_secs));
}

// The file is written before the new record goes live, so a failed save leaves the record,
// the file and the desktop as they were. A refused shortcut is the reply, yet the second
// shortcut is still moved. An unchanged text is left alone, so a refused one stays refused
// until the user saves another text, and saves of other fields succeed.
Reply settings_set(Call& c) {
  Settings next = c.args.record<Settings>("settings", settings::from_json);
  next.normalise();
  AppState& app = c.app();
  if (auto saved = next.save(app.data_dir / "settings.json"); !saved) return util::fail(saved.error());
  Settings old = app.settings.exchange(next);
  diag::set_enabled(next.diagnostic_logging);
  DesktopOps* desktop = app.services.desktop;
  if (desktop) {
    desktop->apply_capture_privacy(next.hide_from_capture);
    if (old.show_in_dock != next.show_in_dock || old.show_menu_bar_icon != next.show_menu_bar_icon)
      desktop->apply_dock_visibility(next);
    if (old.assistant_always_on_top != next.assistant_always_on_top ||
        old.assistant_all_spaces != next.assistant_all_spaces)
      desktop->apply_always_on_top(next);
  }
  log_changes(old, next);
  if (desktop) {
    util::Status first = desktop->replace_shortcut(Shortcut::assistant, old.shortcut, next.shortcut);
    util::Status second =
        desktop->replace_shortcut(Shortcut::click_through, old.click_through_shortcut, next.click_through_shortcut);
    if (!first) return util::fail(first.error());
    if (!second) return util::fail(second.error());
  }
  return settings::to_json(next);
}

// The first window to claim a segment answers it: one remembered id, not a set.
Reply claim_auto_answer(Call& c) {
  auto id = c.args.i64("segmentId");
  bool claimed = c.app().auto_answer_claim.with([&](std::int64_t& last) {
    if (last == id) return false;
    last = id;
    return true;
  });
  return ordered_json(claimed);
}

}  // namespace

void register_core_commands(cmd::Dispatcher& d) {
  d.add("app_info", Mode::Main, app_info);
  d.add("diag_recent", Mode::Main, diag_recent);
  d.add("diag_report", Mode::Main, diag_report);
  d.add("open_logs_folder", Mode::Main, open_logs_folder);
  d.add("settings_get", Mode::Main, settings_get);
  d.add("settings_set", Mode::Main, settings_set);
  d.add("claim_auto_answer", Mode::Main, claim_auto_answer);
}

}  // namespace lib
