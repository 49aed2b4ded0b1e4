// The app driven through its own page (the automation build under WebKitWebDriver) under the
// test X server, with real key grabs and key presses (XTEST through xdotool): settings saves
// and their shortcuts, and the assistant's default place.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../shell/probe.hpp"
#include "../shell/process.hpp"
#include "../shell/webdriver.hpp"
#include "../shell/x_window.hpp"
#include "desktop/positions.hpp"
#include "support/temp_dir.hpp"
#include "util/child.hpp"

// X11 last: its macros (Status among them) must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using smoke::eventually;
using smoke::key;
using smoke::run;
using util::json;

// The app started by the driver on a data folder, its main page probed.
class Driven {
 public:
  explicit Driven(const fs::path& home) : home_(home) {
    std::map<std::string, std::string> env{{"XDG_DATA_HOME", home.string()}};
    const int port = smoke::free_port();
    auto d = smoke::Process::start(
        smoke::Launch{{"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(port)}, env, home, home / "driver.out", {}});
    if (!d) throw std::runtime_error(d.error());
    driver_.emplace(std::move(*d));
    wd_.emplace(port);
    if (!wd_->wait_ready(15)) throw std::runtime_error("the driver did not start: " + output());
    if (auto s = wd_->new_session(TOLVIK_AUTOMATION_BIN); !s) throw std::runtime_error(s.error() + "\n" + output());
    eventually(10s, [&] { return (pid_ = smoke::started_pid(dir())) > 0; });
    // The main window's page, loaded and connected to the core.
    auto handles = wd_->session("GET", "/window/handles");
    if (!handles) throw std::runtime_error(handles.error());
    for (const auto& h : *handles) {
      (void)wd_->session("POST", "/window", {{"handle", h}});
      std::string href;
      eventually(20s, [&] {
        auto r = wd_->execute("return [location.href, document.readyState, !!window.__tolvik];");
        if (!r) return false;
        href = (*r)[0].get<std::string>();
        return (*r)[1] == "complete" && (*r)[2] == true;
      });
      if (href == "tolvik://localhost/index.html") break;
    }
    if (auto p = wd_->execute(smoke::probe_script); !p) throw std::runtime_error(p.error());
  }
  ~Driven() {
    wd_->end_session();
    driver_->signal(SIGTERM);
    driver_->wait_for(10s);
    if (pid_ > 0 && smoke::alive(pid_)) {
      ::kill(pid_, SIGTERM);
      eventually(10s, [&] { return !smoke::alive(pid_); });
    }
  }

  pid_t pid() const { return pid_; }
  fs::path dir() const { return home_ / "com.tolvik.app"; }
  std::string output() const { return testsupport::read_file(home_ / "driver.out"); }

  // The reply message of a command.
  json invoke(const std::string& cmd, const json& args = json::object()) {
    auto r = smoke::invoke(*wd_, cmd, args);
    return r ? *r : json{{"ok", false}, {"error", "driver: " + r.error()}};
  }
  json settings() { return invoke("settings_get")["value"]; }
  // settings_set with the live record changed by `change`; the reply message.
  template <class F>
  json save(F&& change) {
    json s = settings();
    change(s);
    return invoke("settings_set", {{"settings", s}});
  }

  int logged(const std::string& line) const { return smoke::times_logged(dir(), line); }

  std::optional<smoke::XWindow> assistant() const {
    return smoke::find_window(pid_, "Tolvik Assistant", "assistant");
  }
  bool assistant_mapped() const {
    auto a = assistant();
    return a && a->mapped;
  }
  // Waits until the assistant is shown (or hidden).
  bool assistant_settles(bool mapped) const {
    return eventually(5s, [&] { return assistant_mapped() == mapped; });
  }

 private:
  fs::path home_;
  std::optional<smoke::Process> driver_;
  std::optional<smoke::WebDriver> wd_;
  pid_t pid_ = 0;
};

// A key combination held by a program other than Tolvik, for as long as this lives.
class HeldKey {
 public:
  HeldKey(KeySym sym, unsigned modifiers) : modifiers_(modifiers) {
    dpy_ = XOpenDisplay(nullptr);
    keycode_ = XKeysymToKeycode(dpy_, sym);
    XGrabKey(dpy_, keycode_, modifiers_, DefaultRootWindow(dpy_), False, GrabModeAsync, GrabModeAsync);
    XSync(dpy_, False);
  }
  ~HeldKey() { release(); }
  void release() {
    if (!dpy_) return;
    XUngrabKey(dpy_, keycode_, modifiers_, DefaultRootWindow(dpy_));
    XCloseDisplay(dpy_);
    dpy_ = nullptr;
  }

 private:
  Display* dpy_ = nullptr;
  int keycode_ = 0;
  unsigned modifiers_ = 0;
};

class DrivenApp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/test-env (it provides the X server)";
  }
  testsupport::TempDir home_;
};

const std::string refused = "Settings saved, but the shortcut ";

// A shortcut refused once (held by another program, or not a shortcut at all) stays refused
// until the user saves another text, and never fails a save that changes other fields.
TEST_F(DrivenApp, ARefusedShortcutFailsOnlyTheSaveThatSetIt) {
  HeldKey held(XK_space, ControlMask | ShiftMask);
  Driven app(home_.path());
  ASSERT_TRUE(eventually(10s, [&] {
    return app.logged("could not register shortcut CmdOrCtrl+Shift+Space: "
                      "the key combination is already taken by another program") == 1;
  })) << app.output();

  json r = app.save([](json& s) { s["theme"] = "dark"; });
  ASSERT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["value"]["theme"], "dark");
  EXPECT_EQ(app.settings()["theme"], "dark");

  // The other program lets go: the same text is still not tried again ...
  held.release();
  ASSERT_EQ(app.save([](json& s) { s["theme"] = "light"; })["ok"], true);
  key("ctrl+shift+space");
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(app.assistant_mapped());
  // ... another one is, and the old one again after it.
  ASSERT_EQ(app.save([](json& s) { s["shortcut"] = "Ctrl+Shift+F9"; })["ok"], true);
  key("ctrl+shift+F9");
  EXPECT_TRUE(app.assistant_settles(true));
  ASSERT_EQ(app.save([](json& s) { s["shortcut"] = "CmdOrCtrl+Shift+Space"; })["ok"], true);
  key("ctrl+shift+space");
  EXPECT_TRUE(app.assistant_settles(false));

  // A text that is no shortcut: refused once, then the save of another field succeeds.
  r = app.save([](json& s) { s["shortcut"] = "Foo+Bar"; });
  EXPECT_EQ(r["error"], refused + "Foo+Bar could not be registered: unknown modifier \"Foo\"");
  r = app.save([](json& s) { s["user_name"] = "Ada"; });
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(app.settings()["user_name"], "Ada");
}

// One key combination cannot serve both settings: at start and at a save, the second one is
// refused, and neither setting's later change takes the other's shortcut away.
TEST_F(DrivenApp, OneCombinationInBothSettingsIsRefused) {
  fs::create_directories(home_.path() / "com.tolvik.app");
  testsupport::write_file(home_.path() / "com.tolvik.app/settings.json",
                          R"({"click_through_shortcut":"CmdOrCtrl+Shift+Space"})");
  Driven app(home_.path());
  const std::string taken = " could not be registered: Tolvik already uses this key combination for its other shortcut";
  EXPECT_TRUE(eventually(10s, [&] {
    return app.logged("could not register shortcut CmdOrCtrl+Shift+Space: "
                      "Tolvik already uses this key combination for its other shortcut") == 1;
  }));
  key("ctrl+shift+space");  // the assistant's, which has it
  EXPECT_TRUE(app.assistant_settles(true));
  EXPECT_EQ(app.logged("click-through on"), 0);

  // Another spelling of the same combination is the same shortcut.
  json r = app.save([](json& s) { s["click_through_shortcut"] = "shift+control+space"; });
  EXPECT_EQ(r["error"], refused + "shift+control+space" + taken);
  key("ctrl+shift+space");
  EXPECT_TRUE(app.assistant_settles(false));

  ASSERT_EQ(app.save([](json& s) { s["click_through_shortcut"] = "Ctrl+Shift+J"; })["ok"], true);
  key("ctrl+shift+space");
  EXPECT_TRUE(app.assistant_settles(true));
  key("ctrl+shift+j");
  EXPECT_TRUE(eventually(5s, [&] { return app.logged("click-through on") == 1; }));

  r = app.save([](json& s) { s["shortcut"] = "shift+control+J"; });
  EXPECT_EQ(r["error"], refused + "shift+control+J" + taken);
  key("ctrl+shift+j");
  EXPECT_TRUE(eventually(5s, [&] { return app.logged("click-through off") == 1; }));
  EXPECT_TRUE(app.assistant_mapped());  // the press was the click-through one only
}

// The default place holds for a hidden assistant: it is where the window next appears, and
// it is what the file keeps.
TEST_F(DrivenApp, TheDefaultPlaceHoldsOnTheNextShowAndIsSaved) {
  fs::path dir = home_.path() / "com.tolvik.app";
  fs::create_directories(dir);
  ASSERT_TRUE(desktop::write_positions(dir, {{"assistant", {50, 150, 620, 600}}}));
  Driven app(home_.path());
  ASSERT_TRUE(app.invoke("toggle_assistant")["ok"].get<bool>());
  ASSERT_TRUE(app.assistant_settles(true));
  auto a = app.assistant();
  ASSERT_TRUE(a);
  EXPECT_EQ(std::pair(a->x, a->y), std::pair(50, 150));
  ASSERT_TRUE(app.invoke("toggle_assistant")["ok"].get<bool>());
  ASSERT_TRUE(app.assistant_settles(false));

  json r = app.invoke("assistant_reset_position");
  ASSERT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["value"], nullptr);
  // Saved by the saver within its period, though the window is hidden.
  EXPECT_TRUE(eventually(6s, [&] {
    auto f = desktop::load_positions(dir);
    return f.count("assistant") && f["assistant"].x == 330 && f["assistant"].y == 64;
  })) << testsupport::read_file(dir / "window-state.json");

  ASSERT_TRUE(app.invoke("toggle_assistant")["ok"].get<bool>());
  ASSERT_TRUE(app.assistant_settles(true));
  ASSERT_TRUE(eventually(5s, [&] {
    a = app.assistant();
    return a && a->x == 330 && a->y == 64;
  })) << a->x << "," << a->y;  // (1280 - 620) / 2, 8 % of 800
}

}  // namespace
