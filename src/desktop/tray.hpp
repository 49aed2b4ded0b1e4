#pragma once
// The tray icon and its menu (a StatusNotifierItem through libayatana-appindicator). Without a
// tray host the icon simply does not appear; that is logged, never fatal.
#include <functional>
#include <memory>
#include <string>

#include "util/result.hpp"

namespace desktop {

struct NavRow {
  const char* id;
  const char* label;
  const char* view;
};

// The "Go To" items and the view each opens.
inline constexpr NavRow nav_table[] = {
    {"nav:dashboard", "Sessions", "dashboard"},
    {"nav:meeting", "Meeting Copilot", "meeting"},
    {"nav:interview", "Interview Coach", "interview"},
    {"nav:documents", "Documents", "documents"},
    {"nav:workspace", "Personal Workspace", "workspace"},
    {"nav:meetings", "Meeting History", "meetings"},
    {"nav:interviews", "Interview History", "interviews"},
    {"nav:conversations", "AI Conversations", "conversations"},
};

class Tray {
 public:
  // Builds the menu and the icon (main thread); every choice calls `on_choice` with the item's id.
  static util::Result<std::unique_ptr<Tray>> build(std::function<void(const std::string&)> on_choice);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  void set_visible(bool visible);
  // "● REC" beside the icon and "Tolvik: capturing audio" as its title while a capture runs.
  void set_recording(bool active);
  bool visible() const { return visible_; }

 private:
  Tray() = default;
  struct Parts;
  std::unique_ptr<Parts> parts_;
  std::function<void(const std::string&)> on_choice_;
  bool visible_ = false;
};

}  // namespace desktop
