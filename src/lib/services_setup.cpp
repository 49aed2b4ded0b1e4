/*
 * Connects the call detector to the application state through callbacks, then starts it. The
 * callbacks hold references, so app and events must outlive the returned detector.
 */
#include "lib/services_setup.hpp"

#include "lib/desktop_ops.hpp"

namespace lib {

std::unique_ptr<detect::Detector> start_services(AppState& app, const cmd::Events& events,
                                                 std::chrono::milliseconds second) {
  detect::Hooks hooks;
  // Settings are read again on each call, so a changed switch or interval is picked up without a
  // restart.
  hooks.settings = [&app] {
    return app.settings.with([](const Settings& s) { return detect::Watch{s.detect_meetings, s.detect_interval_secs}; });
  };
  hooks.capture_running = [&app] { return app.services.capturing(); };
  hooks.announce = [&app, &events](const std::string& name) {
    try {
      events.emit("meeting:detected", detect::meeting_detected(name));
    } catch (const std::exception&) {
      // A failed emit is not fatal: the window is still shown.
    }
    // The desktop pointer may be null, in which case the event is the only announcement.
    if (DesktopOps* d = app.services.desktop) d->show("assistant");
  };
  hooks.second = second;
  auto detector = std::make_unique<detect::Detector>(std::move(hooks));
  detector->start();
  return detector;
}

}  // namespace lib
