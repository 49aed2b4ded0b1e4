#pragma once
// What the core asks of the desktop: the two windows, click-through, the taskbar and tray
// presence, the assistant's level and workspaces, and the global shortcuts. The app supplies
// the GTK implementation (src/desktop); the headless test host a small stand-in. Every
// operation may be called from any thread; window work is carried to the main thread.
#include <string>

#include "settings/settings.hpp"
#include "util/result.hpp"

namespace lib {

// The two global shortcuts, by the setting that holds each.
enum class Shortcut { assistant, click_through };

class DesktopOps {
 public:
  virtual ~DesktopOps() = default;

  // Capture privacy of both windows. Logs its own failures.
  virtual void apply_capture_privacy(bool on) = 0;
  // The taskbar entry of the main window (show_in_dock), then the tray icon rule.
  virtual void apply_dock_visibility(const Settings& s) = 0;
  // Keep-above and all-workspaces of the assistant window.
  virtual void apply_always_on_top(const Settings& s) = 0;
  // The tray icon: shown while a capture runs, otherwise as `wanted` says.
  virtual void apply_menu_bar_icon(bool wanted) = 0;
  // The tray's recording mark: "● REC" beside the icon and its tooltip while a capture runs.
  virtual void set_recording(bool active) { (void)active; }
  // Moves one of the global shortcuts from `old_text` to `new_text`; nothing for an unchanged
  // text. The user's text when the new one cannot be registered.
  virtual util::Status replace_shortcut(Shortcut which, const std::string& old_text, const std::string& new_text) = 0;

  // Shows a window (creating the assistant when it is missing).
  virtual void show(const std::string& label) = 0;
  // Unminimises, shows and focuses an existing window.
  virtual void show_existing(const std::string& label) = 0;
  // Hides a visible window, else shows it.
  virtual void toggle(const std::string& label) = 0;
  // Sets click-through of the assistant window. The flag in AppState is stored either way; a
  // window that refuses the change is logged, and then nothing is announced.
  virtual void set_click_through(bool on) = 0;
  // Moves the assistant window to its default place on its monitor.
  virtual util::Status reset_assistant_position() = 0;

  // For the screenshot: hides both windows and returns once they are unmapped; restore shows
  // again those that were visible.
  virtual void hide_own_windows() = 0;
  virtual void restore_own_windows() = 0;
};

}  // namespace lib
