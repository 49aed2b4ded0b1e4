// Real grabs: the test environment's X server (depth 24) and private servers at depth 16 (two
// RandR monitors, wider than the size limit) and depth 8 (colormapped).
// GoogleTest and our own headers before Xlib, whose macros (None, Bool, Status) clash with them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "jpeg_check.hpp"
#include "screenshot/screenshot.hpp"
#include "xvfb.hpp"

#include "scene.hpp"
#include <X11/extensions/Xrandr.h>

namespace {

using xtest::Colour;

// Each failure text is this sentence followed by the reason in parentheses. The tests compare the
// whole text where the reason is fixed, and only the part up to the opening parenthesis where it
// is not.
const std::string kPermission =
    "Screenshots need access to the X11 display. Run Tolvik in an X11 session, then restart the app.";

// Counts how often a grab runs the two hooks. The lambdas hold `this` and the scene pointer, so
// both must outlive the hooks. With a null scene the calls are counted and no window is touched.
struct Counting {
  int hidden = 0, restored = 0;
  screenshot::HideOwnWindows hooks(xtest::Scene* scene) {
    screenshot::HideOwnWindows h;
    h.hide = [this, scene] {
      ++hidden;
      if (scene) scene->hide_own();
    };
    h.restore = [this, scene] {
      ++restored;
      if (scene) scene->show_own();
    };
    return h;
  }
};

// Takes one picture and checks its outer form (base64, the JPEG start marker, baseline, the
// quality 82 table) before decoding it. A failed grab is recorded here and an empty Decoded comes
// back, because the fatal ASSERT macros cannot be used in a function that returns a value.
jpegcheck::Decoded shoot(const screenshot::HideOwnWindows& hooks) {
  auto text = screenshot::capture_jpeg_base64(hooks);
  jpegcheck::Decoded d;
  if (!text) {
    ADD_FAILURE() << text.error();
    return d;
  }
  std::vector<unsigned char> jpeg;
  EXPECT_TRUE(jpegcheck::unbase64(*text, jpeg));
  EXPECT_GE(jpeg.size(), 2u);
  // EXPECT_GE lets the function go on after a failure, so the size is tested again before the
  // bytes are indexed.
  if (jpeg.size() >= 2) {
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
  }
  jpegcheck::Frame f;
  EXPECT_TRUE(jpegcheck::parse(jpeg, f));
  EXPECT_TRUE(f.baseline);
  EXPECT_EQ(f.tables[0], jpegcheck::ijg_table(0, 82));
  EXPECT_TRUE(jpegcheck::decode(jpeg, d));
  return d;
}

// The colour at root position (x, y) of a picture of a monitor `monitor_width` wide at the origin.
void expect_colour(const jpegcheck::Decoded& d, int monitor_width, int x, int y, Colour want, const char* what) {
  // One factor serves both axes because scaling keeps the proportions. On the 1700 wide monitor
  // the picture is 1568 wide, so root x = 350 is read at 350 × 1568 / 1700 = 322.8, cut to 322.
  const double s = static_cast<double>(d.width) / monitor_width;
  const auto got = d.at(static_cast<int>(x * s), static_cast<int>(y * s), 3);
  // Leaves room for JPEG loss and for the coarser colour steps of the 16-bit server.
  const int tol = 14;
  EXPECT_NEAR(got.r, want.r, tol) << what << " at " << x << "," << y;
  EXPECT_NEAR(got.g, want.g, tol) << what << " at " << x << "," << y;
  EXPECT_NEAR(got.b, want.b, tol) << what << " at " << x << "," << y;
}

// Shoots the scene with and without hiding the own window and checks what shows.
void check_scene(xtest::Scene& scene, int monitor_width, screenshot::Size picture) {
  // The probe points are relative to the scene's origin, which each test chooses so that the scene
  // fits its screen.
  const int ox = scene.ox, oy = scene.oy;
  {
    SCOPED_TRACE("own window shown");
    // Empty hooks: the grab must work with neither function set, and the own window stays in the
    // picture.
    auto d = shoot({});
    EXPECT_EQ(d.width, picture.width);
    EXPECT_EQ(d.height, picture.height);
    expect_colour(d, monitor_width, ox + 50, oy + 100, xtest::kBars[0], "red bar");
    expect_colour(d, monitor_width, ox + 150, oy + 100, xtest::kBars[1], "green bar");
    expect_colour(d, monitor_width, ox + 220, oy + 25, xtest::kBars[2], "blue bar");
    expect_colour(d, monitor_width, ox + 350, oy + 25, xtest::kBars[3], "white bar");
    expect_colour(d, monitor_width, ox + 400, oy + 150, xtest::kForeign, "foreign window");
    expect_colour(d, monitor_width, ox + 200, oy + 300, xtest::kBackdrop, "backdrop");
  }
  {
    SCOPED_TRACE("own window hidden");
    Counting count;
    auto d = shoot(count.hooks(&scene));
    EXPECT_EQ(count.hidden, 1);
    EXPECT_EQ(count.restored, 1);
    // The counter shows only that the hook ran; this shows that the window is really on the screen
    // again.
    EXPECT_TRUE(scene.own_viewable());
    EXPECT_EQ(d.width, picture.width);
    expect_colour(d, monitor_width, ox + 50, oy + 100, xtest::kBackdrop, "where the red bar was");
    expect_colour(d, monitor_width, ox + 150, oy + 100, xtest::kBackdrop, "where the green bar was");
    expect_colour(d, monitor_width, ox + 350, oy + 25, xtest::kBackdrop, "where the white bar was");
    // Here the two windows overlap with the foreign one on top, so hiding the own window must not
    // change this point.
    expect_colour(d, monitor_width, ox + 300, oy + 100, xtest::kForeign, "foreign window over the own one");
    expect_colour(d, monitor_width, ox + 500, oy + 200, xtest::kForeign, "foreign window");
  }
}

TEST(Capture, TestDisplayDepth24) {
  const char* display = ::getenv("DISPLAY");
  ASSERT_TRUE(display && *display) << "needs the test environment's X server";
  xtest::Scene scene(display, 100, 120);
  ASSERT_TRUE(scene.ok());
  const int w = DisplayWidth(scene.display(), DefaultScreen(scene.display()));
  const int h = DisplayHeight(scene.display(), DefaultScreen(scene.display()));
  // The size of this X server's screen is not fixed here, so the expected picture is computed from
  // it. encode_test.cpp checks the size rule itself with fixed numbers.
  check_scene(scene, w, screenshot::picture_size({w, h}));
}

// Two user-defined RandR monitors side by side: only the first (1700×1250) is taken, and as
// it is wider than the limit the picture is scaled.
TEST(Capture, FirstMonitorOnlyDepth16Scaled) {
  xtest::OwnXvfb server({"-screen", "0", "2000x1250x16"});
  ASSERT_TRUE(server.ok());
  // The grab takes no display argument, so the environment has to lead it to the private server.
  // The objects are destroyed in reverse order: the scene goes first and the server last.
  xtest::ScopedDisplay use(server.display());
  xtest::Scene scene(server.display(), 300, 200);
  ASSERT_TRUE(scene.ok());
  Display* dpy = scene.display();
  const struct {
    const char* name;
    int x, width;
  } monitors[] = {{"LEFT", 0, 1700}, {"RIGHT", 1700, 300}};
  for (const auto& m : monitors) {
    // Zero outputs: the monitor is only a named rectangle. The two rectangles, 1700 and 300 wide,
    // divide the 2000 pixel screen without a gap.
    XRRMonitorInfo* info = XRRAllocateMonitor(dpy, 0);
    info->name = XInternAtom(dpy, m.name, False);
    info->x = m.x;
    info->y = 0;
    info->width = m.width;
    info->height = 1250;
    // The physical size in millimetres, at four pixels to one: 425 by 312 for the left monitor.
    info->mwidth = m.width / 4;
    info->mheight = 1250 / 4;
    XRRSetMonitor(dpy, DefaultRootWindow(dpy), info);
    XRRFreeMonitors(info);
  }
  const Colour magenta{255, 0, 255};
  scene.add(1750, 300, 200, 400, magenta);  // on the second monitor only

  // The height is 1250 × 1568 / 1700 = 1152.9, rounded to 1153.
  const screenshot::Size picture{1568, 1153};
  ASSERT_EQ(screenshot::picture_size({1700, 1250}), picture);
  check_scene(scene, 1700, picture);

  auto d = shoot({});
  int magenta_pixels = 0;
  for (std::size_t i = 0; i + 2 < d.rgb.size(); i += 3) {
    // Loose limits, since JPEG shifts the values a little; a strip of the second monitor in the
    // picture would still be counted.
    if (d.rgb[i] > 200 && d.rgb[i + 1] < 60 && d.rgb[i + 2] > 200) ++magenta_pixels;
  }
  EXPECT_EQ(magenta_pixels, 0);
}

TEST(Capture, ColormappedDepth8) {
  xtest::OwnXvfb server({"-screen", "0", "640x480x8"});
  ASSERT_TRUE(server.ok());
  xtest::ScopedDisplay use(server.display());
  xtest::Scene scene(server.display(), 20, 40);
  ASSERT_TRUE(scene.ok());
  // 640 is below the size limit, so the picture has the size of the screen and the probes are read
  // unscaled.
  check_scene(scene, 640, {640, 480});
}

TEST(Capture, NoDisplayFailsWithoutTouchingTheWindows) {
  struct Row {
    std::string display, wayland, reason;
  };
  for (const Row& r : std::vector<Row>{
           {"", "", "no X display: DISPLAY is not set"},
           {"", "wayland-0", "this Wayland session offers no X11 display"},
           {":64999", "", "cannot open the X display \":64999\": the connection to the X server failed"},
       }) {
    xtest::ScopedDisplay use(r.display);
    const char* old_wayland = ::getenv("WAYLAND_DISPLAY");
    // Copied because a later setenv or unsetenv may invalidate the pointer from getenv. After that
    // the pointer serves only to tell whether the variable was set.
    std::string saved = old_wayland ? old_wayland : "";
    if (r.wayland.empty()) {
      ::unsetenv("WAYLAND_DISPLAY");
    } else {
      ::setenv("WAYLAND_DISPLAY", r.wayland.c_str(), 1);
    }
    Counting count;
    auto text = screenshot::capture_jpeg_base64(count.hooks(nullptr));
    // Put back before the assertions, since a failing ASSERT returns at once and would leave the
    // changed variable to later tests.
    if (old_wayland) {
      ::setenv("WAYLAND_DISPLAY", saved.c_str(), 1);
    } else {
      ::unsetenv("WAYLAND_DISPLAY");
    }
    ASSERT_FALSE(text) << r.reason;
    EXPECT_EQ(text.error(), kPermission + " (" + r.reason + ")");
    // The display is opened before anything is hidden, so a failure to open it must not make the
    // windows flicker.
    EXPECT_EQ(count.hidden, 0);
    EXPECT_EQ(count.restored, 0);
  }
}

TEST(Capture, WindowsComeBackWhenTheServerGoesAwayDuringTheGrab) {
  xtest::OwnXvfb server({"-screen", "0", "320x240x24"});
  ASSERT_TRUE(server.ok());
  xtest::ScopedDisplay use(server.display());
  Counting count;
  auto hooks = count.hooks(nullptr);
  auto hide = hooks.hide;
  // Replaces the hook with one that counts and then stops the server, so the connection is lost
  // after hiding and before the picture is read. It calls the copy taken above; calling hooks.hide
  // here would recurse without end.
  hooks.hide = [&] {
    hide();
    server.stop();
  };
  auto text = screenshot::capture_jpeg_base64(hooks);
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().starts_with(kPermission + " (")) << text.error();
  EXPECT_EQ(count.hidden, 1);
  // The hidden windows must be restored on the failing path too, exactly once.
  EXPECT_EQ(count.restored, 1);
}

}  // namespace
