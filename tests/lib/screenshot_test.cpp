// screenshot_capture through the command table, on the test X display.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/core.hpp"
#include "support/null_desktop.hpp"

namespace {

// Counts the hide and restore calls the screenshot makes around its grab.
class CountingDesktop : public testsupport::NullDesktop {
 public:
  int hidden = 0, restored = 0;
  void hide_own_windows() override { ++hidden; }
  void restore_own_windows() override { ++restored; }
};

}  // namespace

TEST(ScreenshotCommand, JpegWithOwnWindowsHiddenAroundTheGrab) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X display (scripts/test-env)";
  CountingDesktop desktop;  // before the core: it outlives the command threads
  testsupport::Core c;
  c.state->services.desktop = &desktop;
  auto r = c.out.reply("main", c.send("screenshot_capture"));
  ASSERT_TRUE(r["ok"].get<bool>()) << r;
  EXPECT_TRUE(r["value"].get<std::string>().starts_with("/9j/"));  // base64 of a JPEG's first bytes
  EXPECT_EQ(desktop.hidden, 1);
  EXPECT_EQ(desktop.restored, 1);
}
