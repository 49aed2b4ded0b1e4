/*
 * Starts the core over a temporary data folder, runs commands through its table and checks both
 * the JSON replies and what is left on disk. A callback can fill the folder before setup, which is
 * how old, broken or leftover files are staged; two setup tests instead build the folder by hand,
 * point XDG_DATA_HOME at it and call setup_core() themselves. Dialogs and the speech tool are
 * swapped in through state->services, before the command that uses them is sent. A reply carries
 * "ok" with a "value" or an "error".
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "diag/diag.hpp"
#include "lib/core.hpp"
#include "platform/dialogs.hpp"
#include "support/core.hpp"
#include "support/outbox.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"

using testsupport::mode_of;
using testsupport::TempDir;
using util::json;

namespace {

// The core set up over a temporary data folder, optionally over a settings file written first.
struct Core : testsupport::Core {
  Core() = default;
  // The callback gets the data folder's path before setup has run, so it creates the folder
  // itself. With write_settings false nothing is written and the text is ignored.
  Core(const std::string& settings_text, bool write_settings)
      : testsupport::Core([&](const std::filesystem::path& dir) {
          if (!write_settings) return;
          std::filesystem::create_directories(dir);
          testsupport::write_file(dir / "settings.json", settings_text);
        }) {}
};

}  // namespace

TEST(CoreSetup, FreshStartCreatesAPrivateFolderAndLogsTheStartLine) {
  Core c;
  EXPECT_EQ(mode_of(c.dir) & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(c.dir / "settings.json"));
  Settings live = c.state->settings.get();
  EXPECT_TRUE(live.show_menu_bar_icon);
  auto lines = c.call("diag_recent", {{"lines", 5}})["value"];
  ASSERT_EQ(lines.size(), 1u);
  // A log line has a varying lead before its text, so only its end is compared.
  EXPECT_TRUE(lines[0].get<std::string>().ends_with(lib::start_line())) << lines[0];
  EXPECT_EQ(mode_of(c.dir / "logs") & 0777, 0700u);
  EXPECT_EQ(mode_of(c.dir / "logs" / "tolvik.log") & 0777, 0600u);
}

TEST(CoreSetup, LooseExistingFolderIsTightened) {
  TempDir home;
  const auto dir = home.path() / "com.tolvik.app";
  // What earlier versions and the web view's storage left readable to others.
  std::filesystem::create_directories(dir / "logs");
  std::filesystem::create_directories(dir / "webkit" / "storage" / "origin");
  testsupport::write_file(dir / "logs" / "tolvik.log", "old line\n");
  testsupport::write_file(dir / "webkit" / "storage" / "origin" / "data.sqlite", "x");
  testsupport::write_file(dir / "tool", "x");
  // Each path with the loose mode it starts from; the check after setup works out the expected
  // mode from the same table.
  const std::vector<std::pair<std::filesystem::path, unsigned>> entries = {
      {dir, 0755}, {dir / "logs", 0755}, {dir / "logs" / "tolvik.log", 0644}, {dir / "webkit", 0755},
      {dir / "webkit" / "storage", 0775}, {dir / "webkit" / "storage" / "origin", 0755},
      {dir / "webkit" / "storage" / "origin" / "data.sqlite", 0664}, {dir / "tool", 0755}};
  for (const auto& [p, mode] : entries) ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
  // A link is not followed out of the folder.
  TempDir outside;
  testsupport::write_file(outside / "shared.txt", "x");
  ::chmod((outside / "shared.txt").c_str(), 0644);
  // chmod follows links, so a walk that did not skip this one would take the shared file outside
  // from 0644 to 0600.
  std::filesystem::create_symlink(outside / "shared.txt", dir / "link");

  ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  // The log state is shared by the whole process, so it is reset before this setup and again at
  // the end, to keep tests from seeing each other's.
  diag::reset_for_tests();
  ASSERT_TRUE(lib::setup_core());
  // Group and other bits go and the owner's stay: 0775 becomes 0700, 0644 becomes 0600, and the
  // tool at 0755 becomes 0700, so it can still be run.
  for (const auto& [p, mode] : entries) EXPECT_EQ(mode_of(p) & 0777, mode & 0700) << p;
  EXPECT_EQ(mode_of(outside / "shared.txt") & 0777, 0644u);
  diag::reset_for_tests();
}

TEST(CoreSetup, TemporaryFilesOfAKilledRunAreRemovedAndSavesWork) {
  // The leftovers carry this process's own pid, as when a killed run had the same one. With
  // numbers 0 to 39 taken, a save that names its temporary file this way could run into them if
  // setup left them there.
  const std::string stem = "settings.json.tmp." + std::to_string(::getpid()) + ".";
  testsupport::Core c([&](const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    for (int n = 0; n < 40; ++n) testsupport::write_file(dir / (stem + std::to_string(n)), "{");
    // A leftover of another file and another pid has to go as well, so the cleanup cannot look
    // only for its own pid or for settings.json.
    testsupport::write_file(dir / "window-state.json.tmp.77.3", "{");
    testsupport::write_file(dir / "settings.json", R"({"theme":"dark"})");
  });
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(c.dir)) names.push_back(e.path().filename().string());
  for (const auto& n : names) EXPECT_EQ(n.find(".tmp."), std::string::npos) << n;
  EXPECT_EQ(c.state->settings.get().theme, "dark");
  json r = c.call("settings_set", {{"settings", {{"theme", "light"}}}});
  EXPECT_TRUE(r["ok"].get<bool>()) << r;
}

TEST(CoreSetup, BrokenSettingsFileGivesDefaultsAndIsKeptUntilTheUserSaves) {
  const std::string broken = "{\"theme\":\"dark\",";
  Core c(broken, true);
  // The expected record is normalised too, because setup normalises whatever it loads, defaults
  // included.
  EXPECT_EQ(c.state->settings.get(), [] {
    Settings s;
    s.normalise();
    return s;
  }());
  EXPECT_EQ(testsupport::read_file(c.dir / "settings.json"), broken);
  json got = c.call("settings_get");
  EXPECT_EQ(got["value"]["theme"], "light");
}

TEST(CoreSetup, StoredValuesAreNormalisedLiveButTheFileIsNotRewritten) {
  // An interval of 1 lies below the lowest allowed value and is raised to 2. With both the Dock
  // and the menu bar icon off, the icon is switched back on. Only the live record changes; the
  // file keeps the user's text.
  const std::string text = R"({"detect_interval_secs":1,"show_in_dock":false,"show_menu_bar_icon":false})";
  Core c(text, true);
  Settings live = c.state->settings.get();
  EXPECT_EQ(live.detect_interval_secs, 2u);
  EXPECT_TRUE(live.show_menu_bar_icon);
  EXPECT_EQ(testsupport::read_file(c.dir / "settings.json"), text);
}

TEST(SettingsCommands, SetNormalisesSavesAndLogsChangedSwitches) {
  Core c;
  json s = c.call("settings_get")["value"];
  s["show_in_dock"] = true;
  // The icon may stay off here because the Dock is on; with both off, normalising would turn it on
  // again.
  s["show_menu_bar_icon"] = false;
  // Above the upper limit, so both the reply and the log line show 60.
  s["detect_interval_secs"] = 600;
  s["theme"] = "dark";
  json r = c.call("settings_set", {{"settings", s}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r;
  EXPECT_EQ(r["value"]["detect_interval_secs"], 60);
  EXPECT_EQ(Settings::load(c.dir / "settings.json").theme, "dark");
  auto lines = c.call("diag_recent", {{"lines", 10}})["value"];
  std::vector<std::string> tails;
  // Cuts the 20 characters ahead of the text so that the rest can be compared exactly. substr
  // throws if a line is shorter than that.
  for (auto& l : lines) tails.push_back(l.get<std::string>().substr(20));
  // The new theme leaves no line although it was saved: the expected list holds just the two
  // switches and the interval, the latter with its value after normalising.
  EXPECT_EQ(tails, (std::vector<std::string>{lib::start_line(), "setting show in Dock: on", "setting menu bar icon: off",
                                             "setting call detection interval: 60 s"}));

  // Only `theme` given: every other field returns to its default.
  r = c.call("settings_set", {{"settings", {{"theme", "dark"}}}});
  ASSERT_TRUE(r["ok"].get<bool>());
  EXPECT_EQ(r["value"]["detect_interval_secs"], 4);
  EXPECT_EQ(r["value"]["show_menu_bar_icon"], true);
}

TEST(SettingsCommands, InvalidRecordChangesNothing) {
  Core c;
  // capture_mic is a number where a boolean belongs. The record is taken whole or not at all, so
  // the valid theme beside it must not get through, live or on disk.
  json r = c.call("settings_set", {{"settings", {{"theme", "dark"}, {"capture_mic", 1}}}});
  ASSERT_FALSE(r["ok"].get<bool>());
  EXPECT_NE(r["error"].get<std::string>().find("struct Settings"), std::string::npos);
  EXPECT_EQ(c.state->settings.get().theme, "light");
  EXPECT_FALSE(std::filesystem::exists(c.dir / "settings.json"));
}

TEST(SettingsCommands, LoggingOffKeepsChangeLinesOutOfTheFile) {
  Core c;
  json s = c.call("settings_get")["value"];
  // Logging goes off in the same save that changes detect_meetings, so the new value must already
  // apply when the change lines would be written.
  s["diagnostic_logging"] = false;
  s["detect_meetings"] = false;
  ASSERT_TRUE(c.call("settings_set", {{"settings", s}})["ok"].get<bool>());
  auto lines = c.call("diag_recent", {{"lines", 10}})["value"];
  EXPECT_EQ(lines.size(), 1u);  // only the start line
}

TEST(CoreCommands, DiagReportAndAppInfo) {
  Core c;
  ASSERT_TRUE(c.call("diag_report", {{"window", "main window!"}, {"message", "bad\nthing"}})["ok"].get<bool>());
  auto lines = c.call("diag_recent", {{"lines", 1}})["value"];
  // The window name loses its blank and its "!", and the line break in the message becomes a
  // blank, so one report stays one log line.
  EXPECT_TRUE(lines[0].get<std::string>().ends_with("ui error (mainwindow): bad thing"));
  json info = c.call("app_info")["value"];
  EXPECT_EQ(info["version"], "1.0.3");
  EXPECT_EQ(info["os"], "linux");
  EXPECT_FALSE(c.call("diag_recent", {{"lines", -5}})["ok"].get<bool>());
}

namespace {

// Answers save dialogs from a list, as a user would.
class ScriptedDialogs : public platform::Dialogs {
 public:
  // Used up from the front, one for each save dialog. front() on an empty vector is undefined, so
  // a test must queue as many answers as it opens dialogs.
  std::vector<util::Result<std::optional<std::filesystem::path>>> answers;
  std::vector<std::string> proposed;
  util::Result<std::optional<std::filesystem::path>> save_file(const std::string& name,
                                                               const std::vector<platform::FileFilter>& f) override {
    proposed.push_back(name + " " + f.at(0).name + " " + f.at(0).extensions.at(0));
    auto a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  // Left empty it stands for a user who cancels. Unlike the save answers it is not used up, so it
  // holds for each later open dialog.
  std::optional<std::filesystem::path> open_answer;
  util::Result<std::optional<std::filesystem::path>> open_file(const std::vector<platform::FileFilter>&) override {
    return open_answer;
  }
};

}  // namespace

TEST(SaveTextFile, CancelWriteReplaceAndFailure) {
  Core c;
  ScriptedDialogs dialogs;
  c.state->services.dialogs = &dialogs;
  auto target = c.home.path() / "meeting.md";
  auto locked = c.home.path() / "locked";
  std::filesystem::create_directories(locked);
  // Without the owner's write bit no file can be created in this folder.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // In the order of the calls below: cancel, a new file, the same file again, a folder that
  // refuses writing, and a dialog that itself fails.
  dialogs.answers = {std::optional<std::filesystem::path>(), std::optional<std::filesystem::path>(target),
                     std::optional<std::filesystem::path>(target), std::optional<std::filesystem::path>(locked / "x.md"),
                     util::fail("The chosen location is not a file path.")};

  json r = c.call("save_text_file", {{"fileName", "Weekly.md"}, {"contents", "abc"}});
  EXPECT_EQ(r["value"], false);
  EXPECT_FALSE(std::filesystem::exists(target));

  r = c.call("save_text_file", {{"fileName", "Weekly.md"}, {"contents", "a much longer first text"}});
  EXPECT_EQ(r["value"], true);
  r = c.call("save_text_file", {{"fileName", "Weekly.md"}, {"contents", "short"}});
  EXPECT_EQ(r["value"], true);
  EXPECT_EQ(testsupport::read_file(target), "short");  // no tail of the longer text

  r = c.call("save_text_file", {{"fileName", "Weekly.md"}, {"contents", ""}});
  // Root is not held back by the mode bits, so the refusal is checked only for other users. The
  // call is made either way and uses up its answer, which keeps the next one in step.
  if (::geteuid() != 0) {
    EXPECT_EQ(r["error"], "Permission denied");  // the system's text, no lead
  }
  r = c.call("save_text_file", {{"fileName", "Weekly.md"}, {"contents", ""}});
  EXPECT_EQ(r["error"], "The chosen location is not a file path.");
  EXPECT_EQ(dialogs.proposed.front(), "Weekly.md Markdown md");
  EXPECT_FALSE(c.call("save_text_file", {{"fileName", 3}, {"contents", ""}})["ok"].get<bool>());
  EXPECT_EQ(dialogs.proposed.size(), 5u);  // a bad argument opens no dialog
}

TEST(SaveTextFile, AnExportIsNotMadePrivateLikeTheDataFolder) {
  // The mask belongs to the whole process. It is set to 022 before the private mask takes over, so
  // that 022 counts as the user's own, and the old value is put back at the end.
  const mode_t users = ::umask(022);
  util::keep_created_files_private();  // as the app does at start
  Core c;
  ScriptedDialogs dialogs;
  c.state->services.dialogs = &dialogs;
  auto fresh = c.home.path() / "fresh.md";
  auto existing = c.home.path() / "existing.md";
  testsupport::write_file(existing, "old");
  ::chmod(existing.c_str(), 0640);
  // The new file should get 0666 less the mask 022, which is 0644; the existing one has to keep
  // its 0640 when its text is replaced.
  dialogs.answers = {std::optional<std::filesystem::path>(fresh), std::optional<std::filesystem::path>(existing)};
  EXPECT_EQ(c.call("save_text_file", {{"fileName", "a.md"}, {"contents", "new"}})["value"], true);
  EXPECT_EQ(c.call("save_text_file", {{"fileName", "b.md"}, {"contents", "new"}})["value"], true);
  EXPECT_EQ(mode_of(c.dir) & 0777, 0700u);
  EXPECT_EQ(mode_of(fresh) & 0777, 0644u);     // as the user's own mask 022 gives it
  EXPECT_EQ(mode_of(existing) & 0777, 0640u);  // kept
  EXPECT_EQ(testsupport::read_file(existing), "new");
  ::umask(users);
}

TEST(ClaimAutoAnswer, FirstClaimOfASegmentWins) {
  Core c;
  // Only the latest claim is remembered: 5 is refused straight after 5, but granted again once 7
  // has been claimed. On a fresh start 0 is refused, while a negative id can be claimed.
  std::vector<std::pair<std::int64_t, bool>> steps = {{0, false}, {5, true}, {5, false}, {7, true}, {5, true}, {-3, true}};
  for (auto [id, want] : steps) EXPECT_EQ(c.call("claim_auto_answer", {{"segmentId", id}})["value"], want) << id;
  // A number with a fraction part is refused even when it is whole.
  EXPECT_FALSE(c.call("claim_auto_answer", {{"segmentId", 3.0}})["ok"].get<bool>());
}

TEST(CoreSetup, ADatabaseThatIsNotOneStopsTheStart) {
  TempDir home;
  auto dir = home.path() / "com.tolvik.app";
  std::filesystem::create_directories(dir);
  // 4096 bytes that are no database. Setup must report an error and leave them as they are, since
  // replacing the file would lose whatever the user had there.
  testsupport::write_file(dir / "tolvik.db", std::string(4096, 'x'));
  ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  diag::reset_for_tests();
  auto s = lib::setup_core();
  ASSERT_FALSE(s);
  EXPECT_FALSE(s.error().empty());
  EXPECT_EQ(testsupport::read_file(dir / "tolvik.db"), std::string(4096, 'x'));  // never started over
  diag::reset_for_tests();
}

TEST(RecordCommands, RoundTripThroughTheTableWithSortedData) {
  Core c;
  json put = c.call("doc_put", {{"collection", "notes"}, {"id", "n1"}, {"data", {{"title", "T"}, {"body", "b"}}}});
  ASSERT_TRUE(put["ok"].get<bool>()) << put;
  json got = c.call("doc_get", {{"collection", "notes"}, {"id", "n1"}});
  EXPECT_EQ(got["value"]["data"]["title"], "T");
  // An unknown id is an ordinary answer, null, while a call that lacks its id argument fails.
  EXPECT_EQ(c.call("doc_get", {{"collection", "notes"}, {"id", "zz"}})["value"], nullptr);
  EXPECT_FALSE(c.call("doc_get", {{"collection", "notes"}})["ok"].get<bool>());
  EXPECT_EQ(c.call("doc_search", {{"collection", "notes"}, {"query", "T"}})["value"].size(), 1u);
  EXPECT_TRUE(c.call("wipe_all_data")["ok"].get<bool>());
  EXPECT_EQ(c.call("doc_list", {{"collection", "notes"}})["value"].size(), 0u);
  // The wipe empties the records but the database file stays, and it has to be readable by its
  // owner alone.
  struct stat st{};
  ASSERT_EQ(::stat((c.dir / "tolvik.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SpeechCommands, SpeakWaitsForTheToolAndStopEndsIt) {
  Core c;
  auto tool = c.home.path() / "speak.sh";
  // exec puts sleep in the shell's place, so the process started is the one that sleeps and
  // stopping it leaves no child behind.
  testsupport::write_file(tool, "#!/bin/sh\nexec sleep 30\n");
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  c.state->services.speech_tool = tool.string();
  c.d.invoke("main", 500, "tts_speak", {{"text", "hello"}});
  // Waits up to 2 s (100 times 20 ms) for the tool to run; a stop sent before that would have
  // nothing to end.
  for (int i = 0; i < 100 && !c.state->speech.speaking(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(c.state->speech.speaking());
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(c.call("tts_stop")["ok"].get<bool>());
  json spoke = c.out.reply("main", 500);
  // Being stopped counts as a normal end of speaking, not as an error. The 3 s limit below shows
  // that the 30 s sleep was cut short.
  EXPECT_TRUE(spoke["ok"].get<bool>()) << spoke;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  c.state->services.speech_tool = (c.home.path() / "missing").string();
  json missing = c.call("tts_speak", {{"text", "x"}});
  EXPECT_TRUE(missing["error"].get<std::string>().starts_with("Could not start speech: ")) << missing;
}

TEST(PickAndExtract, KindCheckCancelAndText) {
  Core c;
  ScriptedDialogs dialogs;
  c.state->services.dialogs = &dialogs;
  // Two dots in the name: the reply has to give it whole, not cut at the first one.
  auto file = c.home.path() / "report.final.txt";
  testsupport::write_file(file, "Quarterly   numbers\n\n\nare   up by forty percent this quarter overall.");
  // No open answer is set yet, so a kind that got past the check would come back as a cancel, with
  // null and no error.
  EXPECT_EQ(c.call("pick_and_extract", {{"kind", "spreadsheet"}})["error"], "Unknown file kind: spreadsheet");
  json cancelled = c.call("pick_and_extract", {{"kind", "document"}});
  EXPECT_EQ(cancelled["value"], nullptr) << cancelled;
  dialogs.open_answer = file;
  json r = c.call("pick_and_extract", {{"kind", "document"}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r;
  EXPECT_EQ(r["value"]["name"], "report.final.txt");
  // Runs of blanks shrink to one, so the three blanks in the source read as one here.
  EXPECT_NE(r["value"]["text"].get<std::string>().find("Quarterly numbers"), std::string::npos);
}
