// screenshot_capture through the command table, on the test X display.
#include <gtest/gtest.h>

#include <cstdlib>

#include "diag/diag.hpp"
#include "lib/core.hpp"
#include "support/null_desktop.hpp"
#include "support/outbox.hpp"
#include "support/temp_dir.hpp"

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
  testsupport::TempDir home;
  ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  diag::reset_for_tests();
  auto state = lib::setup_core();
  ASSERT_TRUE(state);
  CountingDesktop desktop;
  (*state)->services.desktop = &desktop;
  testsupport::CollectingOutbox out;
  cmd::Runtime runtime;
  testsupport::ManualMainThread main;
  cmd::Dispatcher d(out, runtime, main);
  lib::register_commands(d);
  d.set_state(state->get());
  d.invoke("main", 1, "screenshot_capture", util::json::object());
  auto r = out.reply("main", 1);
  ASSERT_TRUE(r["ok"].get<bool>()) << r;
  EXPECT_TRUE(r["value"].get<std::string>().starts_with("/9j/"));  // base64 of a JPEG's first bytes
  EXPECT_EQ(desktop.hidden, 1);
  EXPECT_EQ(desktop.restored, 1);
  diag::reset_for_tests();
}
