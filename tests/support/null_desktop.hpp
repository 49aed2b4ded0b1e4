#pragma once
// A desktop that does nothing and accepts everything, for tests to override what they watch.
#include <string>

#include "lib/desktop_ops.hpp"

namespace testsupport {

class NullDesktop : public lib::DesktopOps {
 public:
  void apply_capture_privacy(bool) override {}
  void apply_dock_visibility(const Settings&) override {}
  void apply_always_on_top(const Settings&) override {}
  void apply_menu_bar_icon(bool) override {}
  util::Status replace_shortcut(lib::Shortcut, const std::string&, const std::string&) override { return {}; }
  void show(const std::string&) override {}
  void show_existing(const std::string&) override {}
  void toggle(const std::string&) override {}
  void set_click_through(bool) override {}
  util::Status reset_assistant_position() override { return {}; }
  void hide_own_windows() override {}
  void restore_own_windows() override {}
};

}  // namespace testsupport
