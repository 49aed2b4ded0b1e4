// settings_set and the window commands against a desktop that records what it is asked and
// can be told to refuse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "diag/diag.hpp"
#include "lib/core.hpp"
#include "support/core.hpp"
#include "support/null_desktop.hpp"
#include "support/outbox.hpp"
#include "support/temp_dir.hpp"

using util::json;

namespace {

// The overrides that record append one string per request, in order, so a test can compare a whole
// sequence with one vector. Click-through and the position reset leave no entry. `state` has to be
// set before set_click_through runs, since that override dereferences it.
struct RecordingDesktop : testsupport::NullDesktop {
  std::vector<std::string> calls;
  std::set<std::string> refused_shortcuts;
  AppState* state = nullptr;

  void apply_capture_privacy(bool on) override { calls.push_back(std::string("privacy ") + (on ? "on" : "off")); }
  void apply_dock_visibility(const Settings& s) override {
    calls.push_back(std::string("dock ") + (s.show_in_dock ? "on" : "off"));
  }
  void apply_always_on_top(const Settings& s) override {
    calls.push_back(std::string("on top ") + (s.assistant_always_on_top ? "on" : "off"));
  }
  // Equal texts return before anything is recorded, so an unchanged shortcut leaves no entry. A
  // refused one is recorded first and then fails: `calls` lists attempts, not successes.
  util::Status replace_shortcut(lib::Shortcut, const std::string& o, const std::string& n) override {
    if (o == n) return {};
    calls.push_back("shortcut " + o + " -> " + n);
    if (refused_shortcuts.count(n)) return util::fail("Settings saved, but the shortcut " + n + " could not be registered: taken");
    return {};
  }
  void show(const std::string& l) override { calls.push_back("show " + l); }
  void show_existing(const std::string& l) override { calls.push_back("show_existing " + l); }
  void toggle(const std::string& l) override { calls.push_back("toggle " + l); }
  void set_click_through(bool on) override { state->click_through.store(on); }
  util::Status reset_assistant_position() override { return util::fail("Floating assistant not found"); }
};

struct Core : testsupport::Core {
  RecordingDesktop desktop;

  // The base class is built first, so `state` already exists here. The services get a plain
  // pointer to a member of this object.
  Core() {
    desktop.state = state.get();
    state->services.desktop = &desktop;
  }
  // Members of this class are destroyed before the base class is, so shutdown() has to run here,
  // while `desktop` is still alive behind the pointer in the services.
  ~Core() override { shutdown(); }
  json settings() { return call("settings_get")["value"]; }
};

}  // namespace

TEST(SettingsDesktop, OnlyChangedOptionsAreAppliedAndBothShortcutsMove) {
  Core c;
  json s = c.settings();
  ASSERT_TRUE(c.call("settings_set", {{"settings", s}})["ok"].get<bool>());
  // Capture privacy is applied on every successful save, while the dock, window and shortcut calls
  // need a changed value.
  EXPECT_EQ(c.desktop.calls, (std::vector<std::string>{"privacy off"}));  // the same record again

  c.desktop.calls.clear();
  s["show_in_dock"] = true;
  // This option has no entry of its own: changing it makes the desktop reapply the always-on-top
  // setting, seen below as "on top on" although that flag was not touched.
  s["assistant_all_spaces"] = false;
  s["hide_from_capture"] = true;
  s["shortcut"] = "Alt+F1";
  // The blank text reaches the desktop untrimmed, so the last expected entry ends in three spaces:
  // one after the arrow and these two.
  s["click_through_shortcut"] = "  ";
  ASSERT_TRUE(c.call("settings_set", {{"settings", s}})["ok"].get<bool>());
  EXPECT_EQ(c.desktop.calls, (std::vector<std::string>{"privacy on", "dock on", "on top on",
                                                       "shortcut CmdOrCtrl+Shift+Space -> Alt+F1",
                                                       "shortcut CmdOrCtrl+Shift+K ->   "}));
}

TEST(SettingsDesktop, ARefusedShortcutIsTheReplyYetTheOtherOneStillMoves) {
  Core c;
  c.desktop.refused_shortcuts = {"Ctrl+F5"};
  json s = c.settings();
  s["shortcut"] = "Ctrl+F5";
  s["click_through_shortcut"] = "Ctrl+F6";
  json r = c.call("settings_set", {{"settings", s}});
  EXPECT_EQ(r["error"], "Settings saved, but the shortcut Ctrl+F5 could not be registered: taken");
  EXPECT_EQ(c.desktop.calls.back(), "shortcut CmdOrCtrl+Shift+K -> Ctrl+F6");
  // The refusal does not roll anything back: the new texts are kept in memory and, as the next
  // check shows, the refused one is in the file too.
  EXPECT_EQ(c.state->settings.get().click_through_shortcut, "Ctrl+F6");
  EXPECT_EQ(Settings::load(c.state->data_dir / "settings.json").shortcut, "Ctrl+F5");
}

TEST(SettingsDesktop, AFailedSaveChangesNothingAnywhere) {
  Core c;
  // A folder where the file should be: the rename over it fails, even for root.
  std::filesystem::create_directories(c.state->data_dir / "settings.json");
  json s = c.settings();
  s["show_in_dock"] = true;
  s["shortcut"] = "Alt+F1";
  json r = c.call("settings_set", {{"settings", s}});
  ASSERT_FALSE(r["ok"].get<bool>());
  // Even the privacy call is missing, so the file has to be saved before the desktop is touched.
  EXPECT_TRUE(c.desktop.calls.empty());
  EXPECT_FALSE(c.state->settings.get().show_in_dock);
  EXPECT_EQ(c.settings()["shortcut"], "CmdOrCtrl+Shift+Space");
}

TEST(WindowCommands, ReachTheDesktop) {
  Core c;
  EXPECT_EQ(c.call("assistant_click_through_get")["value"], false);
  EXPECT_TRUE(c.call("assistant_click_through_set", {{"on", true}})["ok"].get<bool>());
  EXPECT_EQ(c.call("assistant_click_through_get")["value"], true);
  // A string is not accepted in place of a boolean.
  EXPECT_EQ(c.call("assistant_click_through_set", {{"on", "yes"}})["ok"], false);

  ASSERT_TRUE(c.call("toggle_assistant")["ok"].get<bool>());
  ASSERT_TRUE(c.call("show_main")["ok"].get<bool>());
  EXPECT_EQ(c.desktop.calls, (std::vector<std::string>{"toggle assistant", "show_existing main"}));
  EXPECT_EQ(c.call("assistant_reset_position")["error"], "Floating assistant not found");
}
