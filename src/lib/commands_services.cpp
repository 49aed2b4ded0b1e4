// The small desktop services of the pages: the sharing status, the resource snapshot, the update
// check, the vendor links and the settings panes.
#include <unistd.h>

#include "lib/app_state.hpp"
#include "lib/core.hpp"
#include "monitor/monitor.hpp"
#include "sharing/sharing.hpp"
#include "update/links.hpp"
#include "update/update.hpp"

namespace lib {

namespace {

using cmd::Call;
using cmd::Mode;
using cmd::Reply;

// The capture hook may wait on the capture lock while a start runs, and ps may be slow: all of
// it runs on the blocking pool.
Reply sharing_status(Call& c) {
  AppState& app = c.app();
  auto status = c.blocking([&] { return sharing::status(app.services.capturing()); });
  return sharing::to_json(status);
}

// Each lock is taken alone, in this order: the monitor, the settings, the capture, the AI
// requests, the speech slot. Runs off the main thread, since the capture may be starting.
Reply resource_snapshot(Call& c) {
  AppState& app = c.app();
  const auto pid = static_cast<std::uint32_t>(::getpid());
  std::optional<monitor::Sample> sample = app.resource_monitor.with([&](std::optional<monitor::Reader>& r) {
    return r ? r->refresh(static_cast<pid_t>(pid)) : std::nullopt;
  });
  monitor::Inputs in;
  app.settings.with([&](const Settings& s) {
    in.detect_meetings = s.detect_meetings;
    in.detect_interval_secs = s.detect_interval_secs;
    in.whisper_model = s.whisper_model;
  });
  in.capturing = app.services.capturing();
  in.ai_in_flight = app.ai_requests.with([](const auto& m) { return m.size(); });
  in.speaking = app.speech.speaking();
  return monitor::to_json(monitor::snapshot(pid, sample, in));
}

Reply update_check(Call& c) {
  AppState& app = c.app();
  if (!app.http) return update::to_json(std::nullopt);
  return update::to_json(update::update_check(*app.http, app.services.vendor_origin));
}

Reply open_link(Call& c) {
  auto url = c.args.text("url");
  if (auto s = links::open_link(url, c.app().services.vendor_origin); !s) return util::fail(s.error());
  return cmd::null_reply();
}

Reply open_privacy_settings(Call& c) {
  auto pane = c.args.text("pane");
  if (auto s = links::open_privacy_settings(pane); !s) return util::fail(s.error());
  return cmd::null_reply();
}

}  // namespace

void register_service_commands(cmd::Dispatcher& d) {
  d.add("sharing_status", Mode::AsyncBlocking, sharing_status);
  d.add("resource_snapshot", Mode::Async, resource_snapshot);
  d.add("update_check", Mode::Async, update_check);
  d.add("open_link", Mode::Main, open_link);
  d.add("open_privacy_settings", Mode::Main, open_privacy_settings);
}

}  // namespace lib
