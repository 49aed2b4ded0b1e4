#pragma once
// The desktop on GTK 3 / X11: the operations the core asks for (lib::DesktopOps), the saved
// window frames, the tray menu's choices and the global shortcuts. Window work runs on the
// main thread; calls from other threads are carried there.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "command/command.hpp"
#include "desktop/positions.hpp"
#include "desktop/shortcuts.hpp"
#include "desktop/tray.hpp"
#include "lib/app_state.hpp"
#include "lib/desktop_ops.hpp"

namespace shell {
class App;
}

namespace desktop {

class Desktop final : public lib::DesktopOps {
 public:
  // `quit` ends the app (the tray's last step); it is called on the main thread.
  Desktop(shell::App& app, AppState& state, std::function<void()> quit);
  ~Desktop() override;

  // lib::DesktopOps
  void apply_capture_privacy(bool on) override;
  void apply_dock_visibility(const Settings& s) override;
  void apply_always_on_top(const Settings& s) override;
  void apply_menu_bar_icon(bool wanted) override;
  void set_recording(bool active) override;
  util::Status replace_shortcut(lib::Shortcut which, const std::string& old_text, const std::string& new_text) override;
  void show(const std::string& label) override;
  void show_existing(const std::string& label) override;
  void toggle(const std::string& label) override;
  void set_click_through(bool on) override;
  util::Status reset_assistant_position() override;
  void hide_own_windows() override;
  void restore_own_windows() override;

  // Start-up steps (main thread).
  util::Status build_tray();
  void register_shortcuts(const Settings& s);
  void spawn_saver();
  // Ends the saver thread and waits for it.
  void stop_saver();

  // Saved frames (main thread).
  void save_positions();
  void restore_position(const std::string& label);
  // The frames of the existing windows (main thread).
  Frames live_frames();
  // `live` merged into what the file holds (any thread).
  Frames with_saved(const Frames& live) const;

  // A window moved or was resized (main thread): its place is remembered, so a hidden window
  // reopens, and is saved, where it was.
  void note_moved(const std::string& label);

  // Handlers (main thread).
  // A registered shortcut was pressed: the setting that holds it says what it does.
  void on_shortcut(lib::Shortcut which);
  void on_menu_event(const std::string& id);

 private:
  // Runs `fn` on the main thread and waits for its result (at once when already there).
  util::Status on_main(std::function<util::Status()> fn);
  void post(std::function<void()> fn);
  void show_existing_now(const std::string& label);
  void toggle_now(const std::string& label);
  void create_assistant();
  void set_click_through_now(bool on);
  void open_main_on(const std::string& view);

  shell::App& app_;
  AppState& state_;
  cmd::Events events_;
  std::function<void()> quit_;
  std::unique_ptr<Tray> tray_;
  bool tray_wanted_ = false;  // main thread: the icon setting last applied
  bool recording_ = false;    // main thread: whether a capture runs, as last reported
  std::unique_ptr<Hotkeys> hotkeys_;
  std::atomic<bool> creating_assistant_{false};
  std::vector<std::string> hidden_for_grab_;
  std::map<std::string, std::pair<int, int>> last_place_;  // outer position while last mapped
  std::vector<std::thread> stoppers_;  // the tray's capture stops, joined at the end

  std::thread saver_;
  std::mutex saver_m_;
  std::condition_variable saver_cv_;
  bool saver_stop_ = false;
};

}  // namespace desktop
