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

// The registered shortcuts of this process (main thread only), each held by one owner (a
// setting); a press calls the handler with the owner of the shortcut that fired.
class Hotkeys {
 public:
  using Handler = std::function<void(int owner)>;
  explicit Hotkeys(Handler on_press);
  ~Hotkeys();
  Hotkeys(const Hotkeys&) = delete;
  Hotkeys& operator=(const Hotkeys&) = delete;

  // Registers the text for `owner`, which holds no shortcut yet. Fails when it does not parse,
  // when another owner holds the same combination, or when another program holds the key.
  util::Status add(int owner, const std::string& text);
  // Removes the owner's shortcut; nothing when it holds none.
  void remove(int owner);

 private:
  struct Grab {
    int keycode = 0;
    int owner = 0;
    bool held = false;  // pressed and not yet released: a repeat does not fire again
  };
  void on_key(bool press, int keycode, unsigned state);
  friend struct HotkeyFilter;

  Handler on_press_;
  std::map<Accel, Grab> grabs_;
  bool filtering_ = false;
};

}  // namespace desktop
