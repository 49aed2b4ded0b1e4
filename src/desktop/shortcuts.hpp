#pragma once
// Global shortcuts on X11: passive key grabs on the root window. A shortcut text is modifier
// names and one key joined by "+" ("CmdOrCtrl+Shift+Space"; CmdOrCtrl is Ctrl here). The lock
// keys (Caps Lock, Num Lock) do not stop a shortcut, and a key held down fires once.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "util/result.hpp"

namespace desktop {

struct Accel {
  unsigned modifiers = 0;  // X modifier mask: ShiftMask, ControlMask, Mod1Mask (Alt), Mod4Mask (Super)
  unsigned long keysym = 0;
  bool operator==(const Accel&) const = default;
  auto operator<=>(const Accel&) const = default;
};

// Parses a shortcut text; the reason when it is not one.
util::Result<Accel> parse_accel(const std::string& text);

// The registered shortcuts of this process (main thread only).
class Hotkeys {
 public:
  using Handler = std::function<void(const Accel&)>;
  explicit Hotkeys(Handler on_press);
  ~Hotkeys();
  Hotkeys(const Hotkeys&) = delete;
  Hotkeys& operator=(const Hotkeys&) = delete;

  // Registers the text; fails when it does not parse or the key is held by another program.
  util::Status add(const std::string& text);
  // Removes the text's registration; fails when it does not parse or was not registered.
  util::Status remove(const std::string& text);
  bool has(const std::string& text) const;

 private:
  struct Grab {
    int keycode = 0;
    int users = 0;
    bool held = false;  // pressed and not yet released: a repeat does not fire again
  };
  void on_key(bool press, int keycode, unsigned state);
  friend struct HotkeyFilter;

  Handler on_press_;
  std::map<Accel, Grab> grabs_;
  std::map<std::string, Accel> texts_;  // registered text -> its shortcut
  bool filtering_ = false;
};

}  // namespace desktop
