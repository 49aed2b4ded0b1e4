// The shell itself on the fixture site: the windows' life, the ordered page queues that hold
// messages until the page has loaded, close requests, and the end through a signal.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <csignal>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "command/bridge.hpp"
#include "command/command.hpp"
#include "config/config.hpp"
#include "shell/shell.hpp"

namespace {

using cmd::Call;
using cmd::Mode;
using cmd::Reply;
using util::json;
using util::ordered_json;

// Numbered messages per window; with the closing "last" each page must receive 501.
constexpr int per_window = 500;

// The operations that answer at once: clipboard text and refusals of bad arguments.
void check_page_ops(shell::App& app) {
  // Expects the callback to fire before the operation returns, and so suits only operations that
  // need no dialog or later event. The optional tells "no answer yet" apart from an answer that is
  // an error.
  auto run = [&](const std::string& window, const std::string& op, const json& args) {
    std::optional<Reply> got;
    app.page_ops().run(window, op, args, [&](Reply r) { got = std::move(r); });
    EXPECT_TRUE(got.has_value()) << op << " did not answer at once";
    // A missing answer becomes an error reply, so the caller's checks fail instead of reading an
    // empty optional.
    return got.value_or(util::fail("no answer"));
  };
  auto copied = run("main", "clipboard|write_text", {{"text", "Zoë's notes — 3"}});
  ASSERT_TRUE(copied) << copied.error();
  // GTK returns a newly allocated copy, or null when there is no text, hence the check and the
  // g_free.
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Zoë's notes — 3");
  g_free(text);

  // The error texts are compared in full. A missing height reads the same as a width of the wrong
  // type, window|close is refused by name, and the last row is a permitted operation on a window
  // that does not exist.
  struct Bad {
    const char* window;
    const char* op;
    json args;
    const char* error;
  } bad[] = {
      {"main", "window|set_size", {{"width", "wide"}, {"height", 600}}, "invalid arguments for window|set_size: width and height must be numbers"},
      {"main", "window|set_size", {{"width", 900}}, "invalid arguments for window|set_size: width and height must be numbers"},
      {"main", "clipboard|write_text", json::object(), "invalid arguments for clipboard|write_text: text must be a string"},
      {"main", "dialog|message", {{"message", "x"}, {"buttons", "Maybe"}}, "invalid arguments for dialog|message: buttons must be YesNo or Ok"},
      {"main", "dialog|message", {{"message", 3}}, "invalid arguments for dialog|message: message, title, kind and buttons must be text"},
      {"main", "dialog|message", {{"message", "x"}, {"kind", "question"}}, "invalid arguments for dialog|message: kind must be info, warning or error"},
      {"main", "window|close", json::object(), "operation window|close is not allowed"},
      {"settings", "window|is_visible", json::object(), "window settings not found"},
  };
  for (const auto& b : bad) {
    Reply r = run(b.window, b.op, b.args);
    ASSERT_FALSE(r) << b.op << " " << b.args.dump();
    EXPECT_EQ(r.error(), b.error);
  }
}

// One run covers the whole life: setup posts messages, the pages report what they got, the second
// report triggers the move, resize and close requests, and SIGTERM leads to the exit code. The
// checks follow once the loop has ended.
TEST(ShellApp, QueuesCloseRequestsAndSignals) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/test-env (it provides the X server)";
  config::Config config = config::build();

  std::vector<std::string> log;  // run and window events, in order
  // The hooks hold this by reference and use it, so they may only fire after the assignment below,
  // that is, during run and not during build.
  std::unique_ptr<shell::App> app;
  std::map<std::string, json> recorded;  // window -> the messages its page got
  std::map<std::string, std::string> href;
  // Both start at the opposite of the expected value, so a ready event that never came would fail
  // the checks.
  bool main_visible_at_ready = false, assistant_visible_at_ready = true;

  shell::Hooks hooks;
  hooks.setup = [&]() -> util::Status {
    log.push_back("setup");
    EXPECT_NE(app->window("main"), nullptr);
    EXPECT_NE(app->window("assistant"), nullptr);
    // Posted from another thread before either page has loaded: nothing may be lost or reordered.
    std::thread t([&] {
      for (int i = 0; i < per_window; ++i)
        for (const char* w : {"main", "assistant"})
          app->outbox().post(w, ordered_json{{"t", "event"}, {"event", "n"}, {"payload", i}}.dump());
      for (const char* w : {"main", "assistant"})
        app->outbox().post(w, ordered_json{{"t", "event"}, {"event", "last"}, {"payload", nullptr}}.dump());
      // No window has this label; the message must not disturb the queues of the other two.
      app->outbox().post("settings", R"({"t":"event","event":"nobody"})");
    });
    // Joining here guarantees that all messages are queued before setup returns.
    t.join();
    return {};
  };
  hooks.on_run_event = [&](shell::RunEvent e) {
    switch (e) {
      case shell::RunEvent::Ready:
        log.push_back("ready");
        main_visible_at_ready = gtk_widget_get_visible(GTK_WIDGET(app->window("main")));
        assistant_visible_at_ready = gtk_widget_get_visible(GTK_WIDGET(app->window("assistant")));
        break;
      case shell::RunEvent::ExitRequested:
        log.push_back("exit requested");
        // The 7 must come back from run, which tells this path apart from a plain 0 and from the
        // watchdog's 99.
        app->exit(7);
        break;
      case shell::RunEvent::Exit: log.push_back("exit"); break;
      case shell::RunEvent::Reopen: log.push_back("reopen"); break;
    }
  };
  // Stays false until the test moves the window, so events from the initial placement are not
  // counted. The set folds repeated events into one entry.
  bool moving = false;
  std::set<std::string> changes;  // moves and resizes after the test asked for them
  hooks.on_window_event = [&](const std::string& label, shell::WindowEvent e) {
    if (e == shell::WindowEvent::CloseRequested) log.push_back("close " + label);
    if (moving && e == shell::WindowEvent::Moved) changes.insert(label + " moved");
    if (moving && e == shell::WindowEvent::Resized) changes.insert(label + " resized");
  };

  auto built = shell::App::build(config, hooks);
  ASSERT_TRUE(built) << built.error();
  app = std::move(*built);
  EXPECT_FALSE(shell::App::build(config, {}).has_value()) << "one shell per process";
  EXPECT_EQ(app->outbox().windows(), (std::vector<std::string>{"main", "assistant"}));

  cmd::Runtime runtime;
  cmd::Dispatcher dispatcher(app->outbox(), runtime, app->main_thread());
  // Mode::Main puts the handler on the GTK thread, so it may call GTK and write the maps without a
  // lock.
  dispatcher.add("record", Mode::Main, [&](Call& c) -> Reply {
    EXPECT_TRUE(app->main_thread().is_current());
    recorded[c.window] = c.args.any("got");
    href[c.window] = c.args.text("href");
    // The map has one key per window, so this holds once the second page has reported, whichever
    // that is.
    if (recorded.size() == 2) {
      check_page_ops(*app);
      // Both pages have everything: move and resize the main window, then a close request on
      // each, then a signal ends the run.
      moving = true;
      gtk_window_move(app->window("main"), 40, 50);
      gtk_window_resize(app->window("main"), 950, 650);
      // The 1.5 s leave time for the move and resize events to arrive while the window is still
      // shown.
      g_timeout_add(1500, [](gpointer a) -> gboolean {
        auto* shell_app = static_cast<shell::App*>(a);
        gtk_window_close(shell_app->window("main"));
        gtk_window_close(shell_app->window("assistant"));
        // Posted rather than raised directly, so it runs after this callback and the close
        // requests come first in the log.
        shell_app->main_thread().post([] { std::raise(SIGTERM); });
        return G_SOURCE_REMOVE;
      }, app.get());
    }
    return cmd::null_reply();
  });
  cmd::Bridge bridge(dispatcher, app->page_ops());
  // Set before run, because the pages report back through the bridge.
  app->set_bridge(&bridge);

  // Should the pages never report back, the run still ends.
  guint watchdog = g_timeout_add_seconds(
      30,
      [](gpointer a) -> gboolean {
        ADD_FAILURE() << "the pages did not report back within 30 s";
        static_cast<shell::App*>(a)->exit(99);
        // Keeping the source alive leaves its id valid for g_source_remove, which complains about
        // an id that is already gone.
        return G_SOURCE_CONTINUE;  // removed below
      },
      app.get());
  int code = app->run();
  g_source_remove(watchdog);
  runtime.shutdown(std::chrono::seconds(2));

  EXPECT_EQ(code, 7);
  // Also shows that each step happened exactly once and that no reopen event slipped in.
  EXPECT_EQ(log, (std::vector<std::string>{"setup", "ready", "close main", "close assistant", "exit requested", "exit"}));
  // The assistant window was left alone, so it must not appear here.
  EXPECT_EQ(changes, (std::set<std::string>{"main moved", "main resized"}));
  EXPECT_TRUE(main_visible_at_ready);
  EXPECT_FALSE(assistant_visible_at_ready);
  // Closing hides; the windows stay.
  ASSERT_NE(app->window("main"), nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(app->window("main"))));
  ASSERT_NE(app->window("assistant"), nullptr);
  // Asking for a window that exists returns the same one, even though it is hidden; a label
  // outside the two known ones is an error.
  auto again = app->create_window("assistant");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, app->window("assistant"));
  EXPECT_FALSE(app->create_window("settings").has_value());

  for (const char* w : {"main", "assistant"}) {
    // Checked before the lookup, since operator[] would insert an empty entry for a page that
    // never reported.
    ASSERT_EQ(recorded.count(w), 1u) << w;
    const json& got = recorded[w];
    ASSERT_TRUE(got.is_array()) << w;
    ASSERT_EQ(got.size(), std::size_t(per_window + 1)) << w;
    // Equality with the index at every position rules out loss, repeats and reordering together; a
    // message without a payload reads as -1 and cannot match.
    for (int i = 0; i < per_window; ++i) ASSERT_EQ(got[i].value("payload", -1), i) << w << " message " << i;
    EXPECT_EQ(got.back()["event"], "last");
  }
  // Both windows load the same page, and the fragment tells it which window it is in.
  EXPECT_EQ(href["main"], "tolvik://localhost/index.html");
  EXPECT_EQ(href["assistant"], "tolvik://localhost/index.html#assistant");
}

}  // namespace
