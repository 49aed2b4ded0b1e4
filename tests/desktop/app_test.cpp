// The real app under the test X server with a window manager (openbox), looked at from outside:
// window properties (xprop), shortcuts and clicks (xdotool, XTEST), saved frames across restarts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>

#include "../shell/process.hpp"
#include "../shell/x_window.hpp"
#include "desktop/positions.hpp"
#include "support/temp_dir.hpp"
#include "util/child.hpp"

// X11 last: its macros (Status among them) must not reach the headers above.
#include <X11/Xlib.h>
#undef Status

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using smoke::eventually;
using smoke::run;
using smoke::XWindow;

using smoke::key;

// The app's two windows carry their label as role; other windows may share a title.
std::optional<XWindow> find_window(pid_t pid, const std::string& title) {
  // Any title but the main window's own selects the assistant role, so callers must pass one of
  // the two exact titles.
  return smoke::find_window(pid, title, title == "Tolvik" ? "main" : "assistant");
}

// Returns xprop's whole output; callers search it for the names of the states they expect.
std::string prop(const XWindow& w, const char* name) { return run({"/usr/bin/xprop", "-id", w.id, name}); }

// A window manager for the length of a test, ended by its pid.
class Openbox {
 public:
  // A started process is not yet a working manager, so this polls until the root window carries
  // the manager's mark. A failure is not thrown: running_ stays false and SetUp reports it.
  Openbox() {
    auto c = util::spawn({"/usr/bin/openbox", "--sm-disable"});
    if (c) child_ = std::move(*c);
    running_ = c && eventually(10s, [] {
      return run({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
    });
  }
  // The manager is ended before its mark is removed. A mark left behind would satisfy the next
  // constructor's poll before that openbox had taken over.
  ~Openbox() {
    if (child_) util::kill_and_wait(*child_);
    // The next test starts from a root window without a manager's marks.
    run({"/usr/bin/xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"});
  }
  bool running() const { return running_; }

 private:
  std::optional<util::Child> child_;
  bool running_ = false;
};

// One run of the app on a data folder.
class App {
 public:
  // The data home is the given folder, so a second App on the same folder sees what the first one
  // saved. A constructor cannot use the ASSERT macros, so a failed start is thrown.
  explicit App(const fs::path& home) : home_(home) {
    auto p = smoke::Process::start(smoke::Launch{{TOLVIK_APP_BIN}, {{"XDG_DATA_HOME", home.string()}}, home,
                                                 home / "out.txt", {}});
    if (!p) throw std::runtime_error(p.error());
    process_.emplace(std::move(*p));
  }
  pid_t pid() const { return process_->pid(); }
  fs::path dir() const { return home_ / "com.tolvik.app"; }
  std::vector<std::string> log() const { return smoke::log_lines(dir()); }
  bool logged(const std::string& line) const { return smoke::times_logged(dir(), line) > 0; }
  // Both windows found, the main one on screen, and set-up done: the window manager marks the
  // main window out of the taskbar (the default) only after set-up's requests, shortcut grabs
  // included, have reached the X server.
  bool wait_windows(XWindow& main, XWindow& assistant) {
    // Each window is filled in as soon as it is found, even if the wait then fails. The assistant
    // only has to exist, since it starts hidden; the main window must also be mapped.
    return eventually(30s, [&] {
      auto m = find_window(pid(), "Tolvik");
      auto a = find_window(pid(), "Tolvik Assistant");
      if (m) main = *m;
      if (a) assistant = *a;
      return m && a && m->mapped &&
             run({"/usr/bin/xprop", "-id", m->id, "_NET_WM_STATE"}).find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos;
    });
  }
  // Waits for the app to end by itself.
  std::optional<int> stop_within(std::chrono::milliseconds limit) { return process_->wait_for(limit); }
  // Asks the app to end and waits up to 10 s. Empty means it is still running; otherwise the
  // result is a raw wait status, so callers test WIFEXITED before reading the exit code, as death
  // by a signal gives a status too.
  std::optional<int> stop() {
    process_->signal(SIGTERM);
    return process_->wait_for(10s);
  }

 private:
  fs::path home_;
  // Optional because the process can be moved in only after start has been checked for an error.
  std::optional<smoke::Process> process_;
};

class DesktopApp : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no test drives the app without a
  // display and a manager.
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/test-env (it provides the X server)";
    ASSERT_TRUE(wm_.running()) << "openbox did not start";
  }
  // Built with the fixture, before SetUp asks about it, and still alive when the App local to a
  // test body is destroyed.
  Openbox wm_;
  testsupport::TempDir home_;
};

// A window of the test's own over the whole screen, above what is mapped already and beneath
// what is mapped later, that notes clicks.
class ClickTarget {
 public:
  ClickTarget() {
    dpy_ = XOpenDisplay(nullptr);
    XSetWindowAttributes a{};
    // Override-redirect keeps the window manager from framing, moving or restacking this window,
    // so its place in the stack is what the test sets.
    a.override_redirect = True;
    a.event_mask = ButtonPressMask;
    Window root = DefaultRootWindow(dpy_);
    w_ = XCreateWindow(dpy_, root, 0, 0, DisplayWidth(dpy_, 0), DisplayHeight(dpy_, 0), 0, CopyFromParent, InputOutput,
                       CopyFromParent, CWOverrideRedirect | CWEventMask, &a);
    XMapRaised(dpy_, w_);
    // Waits until the server has handled the mapping; whatever is mapped after the constructor
    // returns then lands above this window.
    XSync(dpy_, False);
  }
  ~ClickTarget() {
    XDestroyWindow(dpy_, w_);
    XCloseDisplay(dpy_);
  }
  // Clicks at the point; whether this window got the press.
  // Puts this window just beneath the frame around the client window `id`.
  void below(const std::string& id) {
    // The id is hexadecimal text. The manager puts a client inside a frame window, so the loop
    // climbs from parent to parent until the next one is the root: for client, frame, root it
    // stops with w at the frame.
    Window w = static_cast<Window>(std::stoul(id, nullptr, 16)), root = DefaultRootWindow(dpy_);
    for (;;) {
      Window r = 0, parent = 0, *kids = nullptr;
      unsigned n = 0;
      if (!XQueryTree(dpy_, w, &r, &parent, &kids, &n)) break;
      // XQueryTree allocates the child list on each round, and it has to be freed although only
      // the parent is wanted.
      if (kids) XFree(kids);
      if (parent == root || parent == 0) break;
      w = parent;
    }
    XWindowChanges ch{};
    // X stacks a window only against a sibling with the same parent. This window is a child of the
    // root, so the reference must be the frame and not the client inside it.
    ch.sibling = w;
    ch.stack_mode = Below;
    XConfigureWindow(dpy_, w_, CWSibling | CWStackMode, &ch);
    XSync(dpy_, False);
  }
  bool click_reaches(int x, int y) {
    XSync(dpy_, False);
    // Throws away events already queued, so a press left from an earlier click cannot count for
    // this one.
    while (XPending(dpy_)) {
      XEvent e;
      XNextEvent(dpy_, &e);
    }
    run({"/usr/bin/xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    // Returns at the first press. A false result takes the full 1.5 s, because only waiting can
    // show that no press came.
    return eventually(1500ms, [&] {
      while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type == ButtonPress) return true;
      }
      return false;
    });
  }

 private:
  Display* dpy_ = nullptr;
  Window w_ = 0;
};

TEST_F(DesktopApp, ShortcutsTogglesAndPropertiesOfTheWindows) {
  App app(home_.path());
  XWindow main, assistant;
  ASSERT_TRUE(app.wait_windows(main, assistant)) << run({"/bin/cat", (home_.path() / "out.txt").string()});
  EXPECT_FALSE(assistant.mapped);
  // No taskbar entry for the main window by default (show_in_dock off).
  EXPECT_NE(prop(main, "_NET_WM_STATE").find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos);

  // Looks the window up again on every call, since an XWindow holds the state at the time it was
  // found.
  auto assistant_mapped = [&] {
    auto a = find_window(app.pid(), "Tolvik Assistant");
    return a && a->mapped;
  };
  // The shortcut travels through the server, the app and the manager before the window changes, so
  // the state is polled and not read once.
  auto settles = [&](bool mapped) { return eventually(5s, [&] { return assistant_mapped() == mapped; }); };

  key("ctrl+shift+space");
  ASSERT_TRUE(settles(true));
  std::string state = prop(assistant, "_NET_WM_STATE");
  EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
  EXPECT_NE(prop(assistant, "_NET_WM_DESKTOP").find("= 4294967295"), std::string::npos);  // on every workspace
  key("ctrl+shift+space");
  ASSERT_TRUE(settles(false));

  // The lock keys do not stop the shortcut.
  for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
    // Read afresh each round because every round flips the window: shown after the first, hidden
    // after the second.
    bool before = assistant_mapped();
    key(lock);
    key("ctrl+shift+space");
    EXPECT_TRUE(settles(!before)) << lock;
    // A second press switches the lock off again, so the rounds do not add up and the steps below
    // run without a lock.
    key(lock);
  }
  // A combination held down (the key repeats) toggles once.
  bool before = assistant_mapped();
  // The hold is long enough for the server's key repeat to set in. If repeats counted as presses,
  // the window would go on toggling during it.
  run({"/usr/bin/xdotool", "keydown", "ctrl+shift+space"});
  std::this_thread::sleep_for(1500ms);
  run({"/usr/bin/xdotool", "keyup", "ctrl+shift+space"});
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(assistant_mapped(), !before);
  // Releasing does nothing by itself.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(assistant_mapped(), !before);

  auto status = app.stop();
  // SIGTERM must lead to an orderly exit with code 0; a process killed by the signal would fail
  // WIFEXITED.
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST_F(DesktopApp, ARefusedShortcutIsLoggedAndTheOtherStillWorks) {
  fs::path dir = home_.path() / "com.tolvik.app";
  fs::create_directories(dir);
  // Written before the app starts so that the bad shortcut is there when set-up registers its
  // shortcuts.
  testsupport::write_file(dir / "settings.json", R"({"shortcut":"Ctrl+Banana"})");
  App app(home_.path());
  XWindow main, assistant;
  ASSERT_TRUE(app.wait_windows(main, assistant));
  // Needs no polling: wait_windows returns only after set-up has made its shortcut requests.
  EXPECT_TRUE(app.logged("could not register shortcut Ctrl+Banana: unknown key \"Banana\""));
  // The settings file names only the other shortcut, so this one keeps its default.
  key("ctrl+shift+k");
  EXPECT_TRUE(eventually(5s, [&] { return app.logged("click-through on"); }));
  auto status = app.stop();
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST_F(DesktopApp, ClickThroughLetsARealClickReachTheWindowBeneath) {
  App app(home_.path());
  XWindow main, assistant;
  ASSERT_TRUE(app.wait_windows(main, assistant));
  // Has to be created after the main window is mapped and before the shortcut shows the assistant,
  // which gives the stacking order main, this window, assistant.
  ClickTarget beneath;  // between the main window and the assistant
  key("ctrl+shift+space");
  ASSERT_TRUE(eventually(5s, [&] {
    auto a = find_window(app.pid(), "Tolvik Assistant");
    // Takes the position and size the window has once shown; the click point below is worked out
    // from them.
    if (a) assistant = *a;
    return a && a->mapped;
  }));
  // Sets the order explicitly, so the result does not hang on where the manager put the assistant
  // when it was mapped.
  beneath.below(assistant.id);
  std::this_thread::sleep_for(500ms);
  // The centre keeps clear of borders and title: a window at x 300 and 620 wide gives cx 610.
  const int cx = assistant.x + assistant.width / 2, cy = assistant.y + assistant.height / 2;
  EXPECT_FALSE(beneath.click_reaches(cx, cy));  // the assistant takes the click

  key("ctrl+shift+k");
  // The log line shows that the app has handled the toggle; a click sent straight after the key
  // could still meet the old state.
  ASSERT_TRUE(eventually(5s, [&] { return app.logged("click-through on"); }));
  EXPECT_TRUE(beneath.click_reaches(cx, cy));

  key("ctrl+shift+k");
  ASSERT_TRUE(eventually(5s, [&] { return app.logged("click-through off"); }));
  // The third click shows that switching off gives the assistant its clicks back, and that the
  // second result was not due to a changed stack.
  EXPECT_FALSE(beneath.click_reaches(cx, cy));
  auto status = app.stop();
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// A start that fails in set-up ends with the set-up message: the app never ran, so nothing
// says it exited.
TEST_F(DesktopApp, AFailedSetUpEndsWithItsMessage) {
  // message is only the beginning of the expected line, so the first case leaves the underlying
  // cause open. Its flag also decides whether a start line must be in the log.
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;  // besides XDG_DATA_HOME = the test's folder
    bool db_not_a_database;
    const char* message;
  } cases[] = {
      {"not a database", {}, true, "Failed to setup app: "},
      {"no data folder", {{"XDG_DATA_HOME", ""}, {"HOME", ""}}, false,
       "Failed to setup app: could not resolve the application data folder (HOME is not set)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir home;
    fs::path dir = home.path() / "com.tolvik.app";
    fs::create_directories(dir);
    // The file exists and is not empty, so the app has to open it and fail instead of creating a
    // new database.
    if (c.db_not_a_database) testsupport::write_file(dir / "tolvik.db", std::string(4096, 'x'));
    std::map<std::string, std::string> env{{"XDG_DATA_HOME", home.path().string()}};
    // The case's variables are laid over the default, so the second case replaces the data home
    // with an empty value and empties HOME as well.
    for (const auto& [k, v] : c.env) env[k] = v;
    auto p = smoke::Process::start(smoke::Launch{{TOLVIK_APP_BIN}, env, home.path(), home.path() / "out.txt", {}});
    ASSERT_TRUE(p) << p.error();
    auto status = p->wait_for(30s);
    // The app has to end by itself within 30 s; neither a hang nor death by a signal passes.
    ASSERT_TRUE(status && WIFEXITED(*status)) << "still running";
    EXPECT_NE(WEXITSTATUS(*status), 0);
    std::vector<std::string> out;
    {
      std::istringstream in(testsupport::read_file(home.path() / "out.txt"));
      for (std::string l; std::getline(in, l);)
        if (l.find("Gtk-") == std::string::npos && !l.empty()) out.push_back(l);  // GTK's own warnings aside
    }
    ASSERT_FALSE(out.empty());
    // rfind with position 0 looks only at the start of the line, so 0 means the line begins with
    // the message.
    EXPECT_EQ(out.back().rfind(c.message, 0), 0u) << out.back();
    for (const auto& l : out) EXPECT_EQ(l.find("exited"), std::string::npos) << l;
    // A start without a data folder may leave no log here; an empty text then stands in and the
    // check still holds.
    std::string log = fs::exists(dir / "logs/tolvik.log") ? testsupport::read_file(dir / "logs/tolvik.log") : "";
    EXPECT_EQ(log.find("exited"), std::string::npos) << log;
    if (c.db_not_a_database) {
      // This start got far enough to open its log, so the missing exit line above really says
      // something about it.
      EXPECT_NE(log.find("Tolvik 1.0.3 started, pid"), std::string::npos) << log;
    }
  }
}

TEST_F(DesktopApp, SavedFramesAreRestoredWithoutDriftAndOffScreenOnesIgnored) {
  fs::path dir = home_.path() / "com.tolvik.app";
  fs::create_directories(dir);
  // main and assistant are the app's two windows; tool is an extra entry that has to come through
  // each run unchanged.
  const desktop::Frames saved{{"main", {200, 150, 1000, 620}}, {"assistant", {300, 90, 620, 500}},
                              {"tool", {1, 2, 3, 4}}};
  ASSERT_TRUE(desktop::write_positions(dir, saved));

  // The second round starts from what the first one wrote. If each run saved the client's corner
  // as the frame's, the window would creep by the size of the title and border, and the comparison
  // at the end of the round would fail.
  for (int round = 0; round < 2; ++round) {
    App app(home_.path());
    XWindow main, assistant;
    ASSERT_TRUE(app.wait_windows(main, assistant)) << run({"/bin/cat", (home_.path() / "out.txt").string()});
    // The window can be mapped before it has its restored size, so the size is polled and main
    // refreshed until it fits.
    ASSERT_TRUE(eventually(5s, [&] {
      auto m = find_window(app.pid(), "Tolvik");
      if (m) main = *m;
      return m && m->width == 1000 && m->height == 620;
    })) << main.width << "x" << main.height;
    // The frame's corner is where it was saved: the client sits inside it, below the title.
    EXPECT_GE(main.x, 200);
    // The limits leave less than 10 pixels for the side border and less than 40 for the title. A
    // client placed at the saved corner itself would have y 150 and fail the next check.
    EXPECT_LT(main.x, 210);
    EXPECT_GT(main.y, 150);
    EXPECT_LT(main.y, 190);
    std::this_thread::sleep_for(2500ms);  // a saver pass after the restore's own moves
    auto status = app.stop();
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    // Compares every entry exactly, tool included. It is read after the app has ended, so no later
    // write can change the file.
    EXPECT_EQ(desktop::load_positions(dir), saved) << "round " << round << ":\n"
                                                   << run({"/bin/cat", (dir / "window-state.json").string()});
  }

  // A frame on a screen that is gone: logged, the default place used, the rest kept.
  desktop::Frames away = saved;
  // x 5000 lies far to the right of the test screen, while y and the size stay as they were, so
  // only the horizontal place can cause the refusal.
  away["main"] = {5000, 150, 1000, 620};
  ASSERT_TRUE(desktop::write_positions(dir, away));
  App app(home_.path());
  XWindow main, assistant;
  ASSERT_TRUE(app.wait_windows(main, assistant));
  EXPECT_TRUE(eventually(5s, [&] { return app.logged("saved position of main is off screen (1 screens); using the default"); }));
  auto status = app.stop();
  ASSERT_TRUE(status && WIFEXITED(*status));
  auto after = desktop::load_positions(dir);
  EXPECT_EQ(after.at("tool"), saved.at("tool"));
  // The saved 5000 has been replaced by a place on the screen, whose width the test takes as 1280.
  EXPECT_LT(after.at("main").x, 1280);
}

// A status-notifier watcher of the test's own on the session bus: tray items register with it,
// and the test reaches their menus over com.canonical.dbusmenu.
class Watcher {
 public:
  // The service runs on a thread of its own, so it can answer the app while the test blocks in a
  // poll. The constructor waits until serve has tried to take the name, at most 10 s; owned() then
  // tells whether it succeeded.
  Watcher() {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, 10s, [&] { return ready_; });
  }
  ~Watcher() {
    if (loop_) {
      GMainLoop* loop = loop_;
      // The quit is queued on the loop's own context, so it also works when serve has announced
      // itself but has not entered the loop yet; a direct quit at that moment would be lost.
      g_main_context_invoke(context_, [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      }, loop);
    }
    // serve releases the loop and the context on its way out, so the thread has to end before the
    // members go.
    thread_.join();
  }
  bool owned() {
    std::lock_guard<std::mutex> lock(m_);
    return owned_;
  }
  // The first registered item: its bus name and object path.
  std::optional<std::pair<std::string, std::string>> item(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_);
    // Returns at once if an item has registered already, and empty if none does within the limit.
    if (!cv_.wait_for(lock, limit, [&] { return item_.has_value(); })) return std::nullopt;
    return item_;
  }

 private:
  void serve() {
    context_ = g_main_context_new();
    // GDBus delivers an object's calls to the context that is the thread's default when the object
    // is registered, so this has to come before the registration below.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    static const char* xml =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
        "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
        "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
        "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
        "<property name='ProtocolVersion' type='i' access='read'/>"
        "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
        "</interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
           GDBusMethodInvocation* call, gpointer self) {
          auto* w = static_cast<Watcher*>(self);
          if (std::string(method) == "RegisterStatusNotifierItem") {
            const gchar* arg = nullptr;
            // The & form lends a pointer into params, so arg must not be freed and is copied
            // before the handler ends.
            g_variant_get(params, "(&s)", &arg);
            // An argument that begins with a slash is the item's object path; anything else, such
            // as a bus name, means the conventional path. The bus name is taken from the sender
            // either way.
            std::string path = arg && arg[0] == '/' ? arg : "/StatusNotifierItem";
            std::lock_guard<std::mutex> lock(w->m_);
            // Keeps the first registration; later ones do not replace it.
            if (!w->item_) w->item_ = std::pair{std::string(sender), path};
            w->cv_.notify_all();
          }
          // Every method gets an empty answer, the host registration too; without one the caller
          // would wait for its timeout.
          g_dbus_method_invocation_return_value(call, nullptr);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer) -> GVariant* {
          std::string n = name;
          if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
          if (n == "ProtocolVersion") return g_variant_new_int32(0);
          return g_variant_new_strv(nullptr, 0);
        },
        nullptr, {}};
    // The object is registered before the name is requested, so it can answer as soon as a client
    // sees the name.
    bool ok = bus && g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                                       this, nullptr, nullptr) > 0;
    if (ok) {
      GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      guint32 code = 0;
      if (r) {
        g_variant_get(r, "(u)", &code);
        g_variant_unref(r);
      }
      ok = code == 1;  // primary owner
    }
    {
      // Announced on failure as well, so the constructor does not sit out its 10 s when there is
      // no bus or the name is taken.
      std::lock_guard<std::mutex> lock(m_);
      owned_ = ok;
      ready_ = true;
      cv_.notify_all();
    }
    // Runs until the destructor quits it, even when the name was not obtained, so both outcomes
    // shut down the same way.
    g_main_loop_run(loop_);
    g_dbus_node_info_unref(info);
    if (bus) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  // Guards ready_, owned_ and item_, which both threads use. context_ and loop_ are written before
  // ready_ is set under this lock, so a constructor that saw ready_ also sees them.
  std::mutex m_;
  std::condition_variable cv_;
  bool ready_ = false, owned_ = false;
  std::optional<std::pair<std::string, std::string>> item_;
};

// Blocks for at most 5 s and gives null on any failure, dropping the error; a result that is not
// null belongs to the caller, who must unref it. A floating args value is consumed.
GVariant* call(GDBusConnection* bus, const std::string& dest, const std::string& path, const char* iface,
               const char* method, GVariant* args) {
  return g_dbus_connection_call_sync(bus, dest.c_str(), path.c_str(), iface, method, args, nullptr,
                                     G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
}

// Get wraps its answer in a variant, which is unpacked here. A failed call and a value that is
// neither a string nor an object path both give an empty string, which lets callers poll until the
// item answers.
std::string item_property(GDBusConnection* bus, const std::pair<std::string, std::string>& item, const char* name) {
  GVariant* r = call(bus, item.first, item.second, "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
  if (!r) return "";
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  std::string out = g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)
                        ? g_variant_get_string(v, nullptr)
                        : "";
  g_variant_unref(v);
  g_variant_unref(r);
  return out;
}

struct MenuEntry {
  int id = 0;
  std::string label;
  bool enabled = true;
  std::vector<MenuEntry> children;
};

// A layout node is an id, a property map and a list of children, each child boxed in a variant;
// the function calls itself for every child, so the whole tree is copied and does not depend on
// the reply.
MenuEntry read_entry(GVariant* node) {
  MenuEntry e;
  GVariant* props = nullptr;
  GVariantIter* kids = nullptr;
  g_variant_get(node, "(i@a{sv}av)", &e.id, &props, &kids);
  const gchar* label = nullptr;
  if (g_variant_lookup(props, "label", "&s", &label)) e.label = label;
  const gchar* type = nullptr;
  // Separators are given the label - so that the expected lists can show where they stand.
  if (g_variant_lookup(props, "type", "&s", &type) && std::string(type) == "separator") e.label = "-";
  // The property may be left out for an enabled entry, so a missing one counts as true.
  gboolean enabled = TRUE;
  if (g_variant_lookup(props, "enabled", "b", &enabled)) e.enabled = enabled;
  GVariant* kid = nullptr;
  while (g_variant_iter_next(kids, "v", &kid)) {
    e.children.push_back(read_entry(kid));
    // Every step of the iterator hands out a new reference, dropped once the child has been
    // copied.
    g_variant_unref(kid);
  }
  g_variant_iter_free(kids);
  g_variant_unref(props);
  return e;
}

// Lists direct children only; the entries of a submenu need a call on the submenu's own entry.
std::vector<std::string> labels_of(const MenuEntry& e) {
  std::vector<std::string> out;
  for (const auto& c : e.children) out.push_back(c.label);
  return out;
}

// Searches depth first and returns the first match, the starting entry included. The pointer leads
// into the given tree and is good only while that tree stays unchanged.
const MenuEntry* find_entry(const MenuEntry& e, const std::string& label) {
  if (e.label == label) return &e;
  for (const auto& c : e.children)
    if (const MenuEntry* f = find_entry(c, label)) return f;
  return nullptr;
}

TEST_F(DesktopApp, TrayMenuOverDBusShowsTheItemsAndActs) {
  // Has to own its name before the app starts, so that the tray icon finds a watcher to register
  // with.
  Watcher watcher;
  ASSERT_TRUE(watcher.owned()) << "could not own the watcher's name on the session bus";
  App app(home_.path());
  XWindow main, assistant;
  ASSERT_TRUE(app.wait_windows(main, assistant));
  auto item = watcher.item(20s);
  ASSERT_TRUE(item) << "the tray icon did not register";
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  EXPECT_TRUE(eventually(5s, [&] { return item_property(bus, *item, "Status") == "Active"; }));
  std::string menu_path = item_property(bus, *item, "Menu");
  ASSERT_FALSE(menu_path.empty());

  MenuEntry root;
  ASSERT_TRUE(eventually(5s, [&] {
    // Asks for the layout from the root entry 0, with -1 for unlimited depth and an empty list for
    // all properties.
    GVariant* r = call(bus, item->first, menu_path, "com.canonical.dbusmenu", "GetLayout",
                       g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!r) return false;
    guint revision = 0;
    GVariant* layout = nullptr;
    g_variant_get(r, "(u@(ia{sv}av))", &revision, &layout);
    root = read_entry(layout);
    g_variant_unref(layout);
    g_variant_unref(r);
    // Waits until all 14 top-level entries are there, separators included; a layout read too early
    // is simply fetched again.
    return root.children.size() == 14;
  })) << root.children.size();
  EXPECT_EQ(labels_of(root), (std::vector<std::string>{"Tolvik", "-", "Open Tolvik", "Show or Hide Floating Assistant",
                                                       "Turn Click-Through On or Off", "-", "Session", "Go To", "-",
                                                       "Settings\u2026", "About Tolvik", "Help and Support", "-",
                                                       "Quit Tolvik"}));
  // The first entry is a heading that cannot be chosen.
  EXPECT_FALSE(root.children[0].enabled);
  const MenuEntry* go = find_entry(root, "Go To");
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(labels_of(*go), (std::vector<std::string>{"Sessions", "Meeting Copilot", "Interview Coach", "-",
                                                      "Documents", "Personal Workspace", "-", "Meeting History",
                                                      "Interview History", "AI Conversations"}));
  const MenuEntry* session = find_entry(root, "Session");
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(labels_of(*session), (std::vector<std::string>{"New Meeting\u2026", "Mock Interview\u2026", "-",
                                                           "Stop Audio Capture"}));

  // Sends the event a tray host would send for a click, using the id from the layout read above. A
  // missing label ends only this lambda, not the test; a null answer is accepted, as the app's
  // reaction is checked separately.
  auto click = [&](const std::string& label) {
    const MenuEntry* e = find_entry(root, label);
    ASSERT_NE(e, nullptr) << label;
    GVariant* r = call(bus, item->first, menu_path, "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", e->id, "clicked", g_variant_new_int32(0), 0u));
    if (r) g_variant_unref(r);
  };
  click("Show or Hide Floating Assistant");
  EXPECT_TRUE(eventually(5s, [&] {
    auto a = find_window(app.pid(), "Tolvik Assistant");
    return a && a->mapped;
  }));
  click("Turn Click-Through On or Off");
  EXPECT_TRUE(eventually(5s, [&] { return app.logged("click-through on"); }));
  // Comes last because the steps before it need a running app. stop_within sends no signal, so the
  // exit has to come from the menu entry.
  click("Quit Tolvik");
  auto status = app.stop_within(10s);
  g_object_unref(bus);
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  auto log = app.log();
  ASSERT_GE(log.size(), 2u);
  std::string all;
  for (const auto& l : log) all += l + "\n";
  SCOPED_TRACE(all);
  // Only the part of the log from the quit line on is counted: the exit must be logged after it,
  // once, and as the last line. If the quit line is missing the range is empty and the count of 1
  // fails too.
  auto quit = std::find(log.begin(), log.end(), "quit from the menu bar");
  EXPECT_NE(quit, log.end());
  EXPECT_EQ(std::count(quit, log.end(), "exited"), 1);
  EXPECT_EQ(log.back(), "exited");
  EXPECT_TRUE(fs::exists(app.dir() / "window-state.json"));
}

}  // namespace
