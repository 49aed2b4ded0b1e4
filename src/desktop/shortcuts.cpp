/*
 * Parses shortcut texts and grabs the resulting key combinations on the X root window, so a press
 * arrives whichever window has the focus. add() goes from text to modifier mask and keysym, then
 * to the keycode that the server grabs. Key events come back through a GDK filter into on_key(),
 * which matches them against grabs_ and calls the handler with the owner. add() and remove() keep
 * grabs_ in step with the server, and on_key() marks in it which keys are held. Without an X
 * display nothing is grabbed and add() fails.
 */
#include "desktop/shortcuts.hpp"

#include <gdk/gdk.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "util/utf8.hpp"

// X11 last: its macros (Status among them) must not reach the headers above.
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

namespace desktop {

namespace {

// The bits of an event's state that are compared with a shortcut. Lock and mouse-button bits are
// masked out, so Ctrl+Space pressed with Num Lock on still compares equal to ControlMask.
constexpr unsigned modifier_keys = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
// Caps Lock and Num Lock (Mod2 on every common layout): the grab is made for each combination.
constexpr unsigned lock_combinations[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Expects a trimmed, lower-case name. 0 can stand for "not a modifier" because no table entry has
// an empty mask.
unsigned modifier_of(const std::string& name) {
  static const std::pair<const char*, unsigned> table[] = {
      {"cmdorctrl", ControlMask}, {"commandorcontrol", ControlMask}, {"ctrl", ControlMask},
      {"control", ControlMask},   {"shift", ShiftMask},              {"alt", Mod1Mask},
      {"option", Mod1Mask},       {"altgr", Mod1Mask},               {"super", Mod4Mask},
      {"meta", Mod4Mask},         {"cmd", Mod4Mask},                 {"command", Mod4Mask},
  };
  for (auto [n, m] : table)
    if (name == n) return m;
  return 0;
}

// Gives 0 for an unknown key. Letters are looked up in lower case, so "A" and "a" are the same key
// and Shift has to be named as a modifier. The plus key must be written "plus", since
// parse_accel() splits at the character itself.
unsigned long keysym_of(const std::string& key) {
  std::string k = lower(key);
  if (k.size() == 1) {
    unsigned char c = static_cast<unsigned char>(k[0]);
    if (std::isalnum(c)) return static_cast<unsigned long>(c);  // Latin-1 keysyms are the characters
    static const std::pair<char, unsigned long> punct[] = {
        {',', XK_comma},     {'.', XK_period},      {'/', XK_slash},        {';', XK_semicolon},
        {'\'', XK_apostrophe}, {'[', XK_bracketleft}, {']', XK_bracketright}, {'\\', XK_backslash},
        {'-', XK_minus},     {'=', XK_equal},       {'`', XK_grave},
    };
    for (auto [ch, sym] : punct)
      if (c == static_cast<unsigned char>(ch)) return sym;
    return 0;
  }
  static const std::pair<const char*, unsigned long> named[] = {
      {"space", XK_space},       {"enter", XK_Return},        {"return", XK_Return},   {"tab", XK_Tab},
      {"escape", XK_Escape},     {"esc", XK_Escape},          {"backspace", XK_BackSpace},
      {"delete", XK_Delete},     {"del", XK_Delete},          {"insert", XK_Insert},   {"home", XK_Home},
      {"end", XK_End},           {"pageup", XK_Page_Up},      {"pagedown", XK_Page_Down},
      {"up", XK_Up},             {"down", XK_Down},           {"left", XK_Left},       {"right", XK_Right},
      {"arrowup", XK_Up},        {"arrowdown", XK_Down},      {"arrowleft", XK_Left},  {"arrowright", XK_Right},
      {"plus", XK_plus},         {"minus", XK_minus},         {"comma", XK_comma},     {"period", XK_period},
      {"printscreen", XK_Print},
  };
  for (auto [n, sym] : named)
    if (k == n) return sym;
  if (k.size() >= 2 && k[0] == 'f' && std::all_of(k.begin() + 1, k.end(), ::isdigit)) {
    int n = std::stoi(k.substr(1));
    // The function-key keysyms are consecutive: "f12" gives XK_F1 + 11, while "f0" and "f25" end
    // at the 0 below.
    if (n >= 1 && n <= 24) return XK_F1 + static_cast<unsigned long>(n - 1);
  }
  return 0;
}

// Null when GDK has no display or runs on another backend, such as Wayland; Xlib calls must not be
// made then.
Display* x_display() {
  GdkDisplay* d = gdk_display_get_default();
  return d && GDK_IS_X11_DISPLAY(d) ? GDK_DISPLAY_XDISPLAY(d) : nullptr;
}

}  // namespace

util::Result<Accel> parse_accel(const std::string& text) {
  if (trim(text).empty()) return util::fail("the shortcut is empty");
  std::vector<std::string> parts;
  std::size_t start = 0;
  // "Ctrl+Shift+K" gives three parts. A trailing "+" leaves an empty last part, reported below as
  // a missing key; an empty part further left fails as an unknown modifier.
  for (;;) {
    std::size_t plus = text.find('+', start);
    parts.push_back(trim(text.substr(start, plus == std::string::npos ? std::string::npos : plus - start)));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  Accel a;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    unsigned m = modifier_of(lower(parts[i]));
    if (m == 0) return util::fail("unknown modifier \"" + util::valid_utf8(parts[i]) + "\"");
    // Or-ing makes order and repeats irrelevant: "Shift+Ctrl+K" and "Ctrl+Shift+K" give equal
    // Accels, which is how add() sees them as the same combination.
    a.modifiers |= m;
  }
  const std::string& key = parts.back();
  if (key.empty()) return util::fail("the shortcut has no key");
  if (modifier_of(lower(key)) != 0) return util::fail("the shortcut has no key after \"" + key + "\"");
  a.keysym = keysym_of(key);
  if (a.keysym == 0) return util::fail("unknown key \"" + util::valid_utf8(key) + "\"");
  return a;
}

// A null window in gdk_window_add_filter() makes GDK pass in the events of all windows, so run()
// has to sort out the grabbed keys itself. It returns GDK_FILTER_CONTINUE on every path, so GDK
// still handles each event as usual.
struct HotkeyFilter {
  static GdkFilterReturn run(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    auto* e = static_cast<XEvent*>(xevent);
    if (e->type != KeyPress && e->type != KeyRelease) return GDK_FILTER_CONTINUE;
    if (e->xkey.window != e->xkey.root) return GDK_FILTER_CONTINUE;  // keys of our own windows
    static_cast<Hotkeys*>(self)->on_key(e->type == KeyPress, static_cast<int>(e->xkey.keycode), e->xkey.state);
    return GDK_FILTER_CONTINUE;
  }
};

Hotkeys::Hotkeys(Handler on_press) : on_press_(std::move(on_press)) {
  if (!x_display()) return;
  // The filter keeps the raw `this`; the destructor has to remove it with the same function and
  // data pair.
  gdk_window_add_filter(nullptr, &HotkeyFilter::run, this);
  filtering_ = true;
  // Held keys repeat as presses only, so a repeat is told from a new press.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(x_display(), True, &supported);
}

Hotkeys::~Hotkeys() {
  if (filtering_) gdk_window_remove_filter(nullptr, &HotkeyFilter::run, this);
  Display* dpy = x_display();
  if (!dpy) return;
  for (const auto& [accel, g] : grabs_)
    for (unsigned locks : lock_combinations) XUngrabKey(dpy, g.keycode, accel.modifiers | locks, DefaultRootWindow(dpy));
  // Sends the queued ungrabs now, as no later call here would push them out.
  XFlush(dpy);
}

util::Status Hotkeys::add(int owner, const std::string& text) {
  auto accel = parse_accel(text);
  if (!accel) return util::fail(accel.error());
  // Tested before the server is asked: a second grab by the same client raises no X error, so the
  // server would not report this clash.
  if (grabs_.count(*accel)) return util::fail("Tolvik already uses this key combination for its other shortcut");
  Display* dpy = x_display();
  if (!dpy) return util::fail("no X display");
  int keycode = XKeysymToKeycode(dpy, accel->keysym);
  if (keycode == 0) return util::fail("the key is not on this keyboard");
  GdkDisplay* gdk = gdk_display_get_default();
  Window root = DefaultRootWindow(dpy);
  // X reports a refused grab asynchronously. Popping the trap waits for the server's answers to
  // all four requests, and without a trap GDK's default handler would end the program.
  gdk_x11_display_error_trap_push(gdk);
  for (unsigned locks : lock_combinations) XGrabKey(dpy, keycode, accel->modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
  int error = gdk_x11_display_error_trap_pop(gdk);
  if (error != 0) {
    // Some of the four grabs may have succeeded before one was refused, so all are undone and no
    // half-registered shortcut stays behind. The first trap is already popped, hence a second one.
    gdk_x11_display_error_trap_push(gdk);
    for (unsigned locks : lock_combinations) XUngrabKey(dpy, keycode, accel->modifiers | locks, root);
    gdk_x11_display_error_trap_pop_ignored(gdk);
    if (error == BadAccess) return util::fail("the key combination is already taken by another program");
    return util::fail("the X server refused the key grab (error " + std::to_string(error) + ")");
  }
  grabs_.emplace(*accel, Grab{keycode, owner, false});
  return {};
}

void Hotkeys::remove(int owner) {
  auto g = std::find_if(grabs_.begin(), grabs_.end(), [&](const auto& e) { return e.second.owner == owner; });
  if (g == grabs_.end()) return;
  if (Display* dpy = x_display()) {
    GdkDisplay* gdk = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk);
    for (unsigned locks : lock_combinations) XUngrabKey(dpy, g->second.keycode, g->first.modifiers | locks, DefaultRootWindow(dpy));
    gdk_x11_display_error_trap_pop_ignored(gdk);
  }
  // The record goes even without a display, so the owner can be given a new shortcut later.
  grabs_.erase(g);
}

void Hotkeys::on_key(bool press, int keycode, unsigned state) {
  // Only the keycode is compared here. If Ctrl is let go before K, the release of K arrives
  // without ControlMask; matching modifiers too would leave `held` set and silence the next press.
  if (!press) {
    // The key's release ends the hold, whatever modifiers are still down.
    for (auto& [accel, g] : grabs_)
      if (g.keycode == keycode) g.held = false;
    return;
  }
  for (auto& [accel, g] : grabs_) {
    if (g.keycode != keycode || (state & modifier_keys) != accel.modifiers) continue;
    if (g.held) return;  // the key repeats while held
    // Set before the handler runs, so a repeat that arrives during the call does not fire again.
    // The loop returns right after the call, so a handler may add or remove shortcuts without
    // upsetting the iteration.
    g.held = true;
    if (on_press_) on_press_(g.owner);
    return;
  }
}

}  // namespace desktop
