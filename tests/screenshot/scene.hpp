#pragma once
// Test windows on an X display: a backdrop over the whole screen, an "own" window showing
// colour bars, and a foreign window stacked on top of part of it.
#include <X11/Xlib.h>

#include <string>

namespace xtest {

struct Colour {
  int r, g, b;
};

inline constexpr Colour kBackdrop{64, 64, 64};
inline constexpr Colour kForeign{255, 208, 0};
inline constexpr Colour kBars[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

class Scene {
 public:
  // Own window at (ox, oy), 400×200, four 100-pixel bars; foreign window 300×200 at
  // (ox + 250, oy + 50), above it. Backdrop over the whole root window, below both.
  Scene(const std::string& display, int ox, int oy);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  bool ok() const { return dpy_ != nullptr; }
  Display* display() const { return dpy_; }

  // An extra window of one colour, mapped on top.
  Window add(int x, int y, int w, int h, Colour c);

  void hide_own();
  void show_own();
  bool own_viewable();

  const int ox, oy;

 private:
  Window make(int x, int y, int w, int h, Colour c);
  unsigned long pixel(Colour c);

  Display* dpy_ = nullptr;
  Window backdrop_ = 0, own_ = 0, foreign_ = 0;
  Pixmap bars_ = 0;
};

}  // namespace xtest
