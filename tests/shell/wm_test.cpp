// Operations that need a window manager: maximize toggling and a drag that moves the window.
// Runs the shell on the fixture site with openbox on the test X server.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <thread>

#include "config/config.hpp"
#include "process.hpp"
#include "shell/shell.hpp"
#include "support/temp_dir.hpp"
#include "x_window.hpp"

namespace {

using namespace std::chrono_literals;
using smoke::xdotool;
using util::json;

// Runs the main loop until `ok` holds or the time is up.
template <class F>
bool spin_until(std::chrono::milliseconds limit, F&& ok) {
  // The condition is tested before the clock, so it gets at least one try even with a limit of
  // zero. Between tries the pending GTK events are handled on this thread; a plain sleep would
  // leave the window's state unchanged.
  auto end = std::chrono::steady_clock::now() + limit;
  while (!ok()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

cmd::Reply op(shell::App& app, const std::string& name) {
  std::optional<cmd::Reply> got;
  // The callback writes to a local variable by reference, so this helper suits only operations
  // that answer before run returns. A missing answer fails the test and comes back as an error.
  app.page_ops().run("main", name, json::object(), [&](cmd::Reply r) { got = std::move(r); });
  EXPECT_TRUE(got.has_value()) << name;
  return got.value_or(util::fail("no answer"));
}

TEST(ShellUnderAWindowManager, MaximizeToggleAndDrag) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/test-env (it provides the X server)";
  testsupport::TempDir tmp;
  auto wm_started = smoke::Process::start({{"/usr/bin/openbox"}, {}, tmp.path(), tmp / "openbox.out", {}});
  ASSERT_TRUE(wm_started) << wm_started.error();
  smoke::Process wm = std::move(*wm_started);
  // Gives openbox time to take over window management before the app's windows appear.
  std::this_thread::sleep_for(500ms);

  shell::Hooks hooks;
  auto built = shell::App::build(config::build(), hooks);
  ASSERT_TRUE(built) << built.error();
  std::unique_ptr<shell::App> app = std::move(*built);
  for (const auto& def : config::build().windows) ASSERT_TRUE(app->create_window(def.label));
  GtkWindow* main = app->window("main");
  ASSERT_TRUE(spin_until(10s, [&] { return gtk_widget_get_mapped(GTK_WIDGET(main)); }));

  ASSERT_TRUE(op(*app, "window|internal_toggle_maximize"));
  // The operation's reply does not show the new state; that arrives later as an event from the
  // window manager, so it is polled.
  EXPECT_TRUE(spin_until(5s, [&] { return gtk_window_is_maximized(main); }));
  ASSERT_TRUE(op(*app, "window|internal_toggle_maximize"));
  EXPECT_TRUE(spin_until(5s, [&] { return !gtk_window_is_maximized(main); }));

  // Press the button inside the page, start the drag, move the pointer, release.
  gtk_window_move(main, 20, 20);
  int x0 = 0, y0 = 0;
  // The move is carried out asynchronously and the frame may shift the result, so any position
  // below 200 on both axes is accepted. The last values read become the start point for the drag.
  ASSERT_TRUE(spin_until(5s, [&] {
    gtk_window_get_position(main, &x0, &y0);
    return x0 < 200 && y0 < 200;
  }));
  xdotool({"mousemove", std::to_string(x0 + 300), std::to_string(y0 + 300)});
  xdotool({"mousedown", "1"});
  // The condition never holds, so this just runs the main loop for 300 ms and lets the press reach
  // the page before the drag is requested.
  spin_until(300ms, [] { return false; });
  ASSERT_TRUE(op(*app, "window|start_dragging"));
  // Ten small steps with the main loop running in between, ending 150 px right and 80 px down. The
  // check below asks for only 100 and 50, which leaves room for movement lost at the start of the
  // drag.
  for (int step = 1; step <= 10; ++step) {
    xdotool({"mousemove", std::to_string(x0 + 300 + step * 15), std::to_string(y0 + 300 + step * 8)});
    spin_until(50ms, [] { return false; });
  }
  xdotool({"mouseup", "1"});
  int x1 = 0, y1 = 0;
  EXPECT_TRUE(spin_until(5s, [&] {
    gtk_window_get_position(main, &x1, &y1);
    return x1 >= x0 + 100 && y1 >= y0 + 50;
  })) << "from " << x0 << "," << y0 << " to " << x1 << "," << y1;

  // Without a pressed button nothing follows the pointer.
  ASSERT_TRUE(op(*app, "window|start_dragging"));
  // Overwrites the start point with the place where the first drag left the window, so the
  // comparison below covers only the second request.
  gtk_window_get_position(main, &x0, &y0);
  xdotool({"mousemove_relative", "--", "120", "90"});
  spin_until(500ms, [] { return false; });
  gtk_window_get_position(main, &x1, &y1);
  EXPECT_EQ(std::pair(x1, y1), std::pair(x0, y0));

  // The app goes first, while its window manager is still running.
  app.reset();
  wm.signal(SIGTERM);
  EXPECT_TRUE(wm.wait_for(5s));
}

}  // namespace
