/*
 * Puts a known arrangement of coloured windows on an X display, so that the colour at a given
 * point can be predicted. The constructor opens the connection, creates the windows through make
 * and maps them; a failed open leaves ok() false, and the other window methods must not be called
 * then. Changes to what is mapped end in XSync, so the server has processed them before the caller
 * goes on.
 */
#include "scene.hpp"

namespace xtest {

Scene::Scene(const std::string& display, int ox_, int oy_) : ox(ox_), oy(oy_) {
  dpy_ = XOpenDisplay(display.c_str());
  if (!dpy_) return;
  const int scr = DefaultScreen(dpy_);
  backdrop_ = make(0, 0, DisplayWidth(dpy_, scr), DisplayHeight(dpy_, scr), kBackdrop);

  // The own window's picture is its background pixmap, so the server paints it by itself.
  own_ = make(ox, oy, 400, 200, kBackdrop);
  bars_ = XCreatePixmap(dpy_, own_, 400, 200, DefaultDepth(dpy_, scr));
  GC gc = XCreateGC(dpy_, bars_, 0, nullptr);
  for (int i = 0; i < 4; ++i) {
    XSetForeground(dpy_, gc, pixel(kBars[i]));
    XFillRectangle(dpy_, bars_, gc, i * 100, 0, 100, 200);
  }
  XFreeGC(dpy_, gc);
  XSetWindowBackgroundPixmap(dpy_, own_, bars_);

  // Covers the own window from x = 250 and y = 50: half of the third bar and all of the fourth,
  // below their top 50 rows.
  foreign_ = make(ox + 250, oy + 50, 300, 200, kForeign);
  // Each call raises its window to the top, so this order sets the stacking.
  XMapRaised(dpy_, backdrop_);
  XMapRaised(dpy_, own_);
  XMapRaised(dpy_, foreign_);
  XSync(dpy_, False);
}

Scene::~Scene() {
  if (!dpy_) return;
  if (bars_) XFreePixmap(dpy_, bars_);
  XCloseDisplay(dpy_);  // destroys the windows
}

unsigned long Scene::pixel(Colour c) {
  XColor xc{};
  // X colour channels have 16 bits: 255 * 257 = 65535, the full range.
  xc.red = static_cast<unsigned short>(c.r * 257);
  xc.green = static_cast<unsigned short>(c.g * 257);
  xc.blue = static_cast<unsigned short>(c.b * 257);
  xc.flags = DoRed | DoGreen | DoBlue;
  XAllocColor(dpy_, DefaultColormap(dpy_, DefaultScreen(dpy_)), &xc);
  return xc.pixel;
}

Window Scene::make(int x, int y, int w, int h, Colour c) {
  XSetWindowAttributes a{};
  a.override_redirect = True;  // placed and stacked exactly as asked, with or without a window manager
  a.background_pixel = pixel(c);
  const int scr = DefaultScreen(dpy_);
  return XCreateWindow(dpy_, RootWindow(dpy_, scr), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                       CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
}

Window Scene::add(int x, int y, int w, int h, Colour c) {
  Window win = make(x, y, w, h, c);
  XMapRaised(dpy_, win);
  XSync(dpy_, False);
  return win;
}

void Scene::hide_own() {
  XUnmapWindow(dpy_, own_);
  XSync(dpy_, False);
}

void Scene::show_own() {
  // Maps without raising, so the own window comes back beneath the foreign one.
  XMapWindow(dpy_, own_);
  XSync(dpy_, False);
}

bool Scene::own_viewable() {
  XWindowAttributes wa{};
  XGetWindowAttributes(dpy_, own_, &wa);
  return wa.map_state == IsViewable;
}

}  // namespace xtest
