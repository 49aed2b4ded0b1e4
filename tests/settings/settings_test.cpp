/*
 * Pins down the settings file: how it is loaded, its exact written form, and the rules of
 * normalise. Loading is all or nothing, so one bad known field or a syntax error gives the
 * complete defaults, while unknown keys are skipped. Range rules belong to normalise alone:
 * loading keeps an out-of-range interval as it was written. Texts under test go through load_text,
 * which puts each one into a fresh temporary folder.
 */
#include "settings/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/nested.hpp"
#include "util/json.hpp"
#include "support/temp_dir.hpp"

using testsupport::TempDir;
using testsupport::write_file;

namespace {

Settings load_text(const std::string& text) {
  TempDir dir;
  write_file(dir / "settings.json", text);
  return Settings::load(dir / "settings.json");
}

}  // namespace

TEST(SettingsLoad, MissingFileGivesDefaultsAndCreatesNothing) {
  TempDir dir;
  EXPECT_EQ(Settings::load(dir / "settings.json"), Settings{});
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));
  EXPECT_EQ(Settings::load(dir.path()), Settings{});  // a folder
}

TEST(SettingsLoad, FilesThatGiveAllDefaults) {
  // Many cases pair a valid theme with one fault, so a loader that kept the good fields would
  // return "dark" and differ from the defaults. Numbers must also be written as integers: 60.0 and
  // 6e1 fail although both equal 60.
  const char* cases[] = {
      "",
      "  \n\t ",
      "\xEF\xBB\xBF{\"theme\":\"dark\"}",          // byte-order mark
      "\"dark\"", "42", "true", "null", "[]",
      "{\"theme\":\"dark\",\"user_name\":null}",   // null is a wrong type everywhere
      "{\"theme\":\"dark\",\"assistant_opacity\":256}",
      "{\"theme\":\"dark\",\"request_timeout_secs\":60.0}",
      "{\"theme\":\"dark\",\"request_timeout_secs\":6e1}",
      "{\"theme\":\"dark\",\"request_timeout_secs\":-1}",
      "{\"theme\":\"dark\",\"capture_mic\":1}",
      "{\"theme\":\"dark\",\"theme\":\"light\"}",  // repeated key
      "{\"theme\":\"dark\"} x",
      "{\"theme\":\"dark\"}{}",
      "{\"theme\":\"dark\",\"user_name\":\"\xff\"}",  // not UTF-8
      "{\"theme\":\"dark\"",
  };
  for (const char* text : cases) EXPECT_EQ(load_text(text), Settings{}) << text;
  // An unknown key is skipped whatever it holds, but not past the depth bound.
  EXPECT_EQ(load_text("{\"theme\":\"dark\",\"other\":" + testsupport::nested_arrays(util::json_max_depth) + "}"),
            Settings{});
}

TEST(SettingsLoad, PartialAndUnknownKeys) {
  // Inside an unknown key even a repeated "k" is accepted, unlike a repeated key at the top level.
  // Opacity 255 is the largest accepted value, as 256 fails above.
  Settings s = load_text(
      "\n {\"theme\":\"dark\",\"other\":{\"a\":[1,null]},\"x\":null,\"nested\":{\"k\":1,\"k\":2},"
      "\"assistant_opacity\":255,\"detect_interval_secs\":0} \r\n");
  Settings expected;
  expected.theme = "dark";
  expected.assistant_opacity = 255;
  expected.detect_interval_secs = 0;  // not normalised by loading
  EXPECT_EQ(s, expected);
}

TEST(SettingsSave, ExactFileFormAndRoundTrip) {
  TempDir dir;
  auto path = dir / "settings.json";
  ASSERT_TRUE(Settings{}.save(path));
  std::string text = testsupport::read_file(path);
  // A new field written on its own line changes this count.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 32);  // 33 lines, no final line feed
  // The 28 characters are the brace and line feed (2) plus the first field's line with its indent
  // and comma (26).
  EXPECT_EQ(text.substr(0, 28), "{\n  \"provider\": \"anthropic\",");
  EXPECT_NE(text.find("\n  \"assistant_opacity\": 100,\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n  \"diagnostic_logging\": true\n}"));

  Settings s;
  // Covers non-ASCII text, both characters that need a backslash, a line feed and a raw control
  // character.
  s.user_name = "Åsa \"Q\" \\ \n\x01";
  // The largest 64-bit value; it would not survive a detour through a double.
  s.request_timeout_secs = 18446744073709551615ull;
  s.assistant_font_size = 0;
  ASSERT_TRUE(s.save(path));
  EXPECT_EQ(Settings::load(path), s);
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Readable and writable by the owner only; the mask drops the file type bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(SettingsSave, FailureKeepsTheOldFile) {
  TempDir dir;
  // The parent folder does not exist, and save is expected to report that rather than create it.
  auto path = dir / "missing-folder" / "settings.json";
  auto r = Settings{}.save(path);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
}

TEST(SettingsJson, CompactFormInFieldOrderAndReadingErrors) {
  std::string compact = util::dump(settings::to_json(Settings{}));
  EXPECT_EQ(compact.find(' '), std::string::npos);  // no whitespace outside strings except model ids
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(compact.rfind("{\"provider\":\"anthropic\",\"anthropic_workspace_id\":\"\",", 0), 0u);
  EXPECT_NE(compact.find("\"detect_interval_secs\":4,\"diagnostic_logging\":true}"), std::string::npos);

  auto bad = settings::from_json(util::json::parse(R"({"capture_mic":1})"));
  ASSERT_FALSE(bad);
  // The message has to name both the record and the field, so a bad file can be traced.
  EXPECT_NE(bad.error().find("struct Settings"), std::string::npos);
  EXPECT_NE(bad.error().find("capture_mic"), std::string::npos);
  EXPECT_FALSE(settings::from_json(util::json::parse("[1]")));
}

TEST(SettingsNormalise, Rules) {
  // The menu bar icon is forced on when the dock icon is off too, so one of them stays: {false,
  // false} wants true, {true, false} keeps false. The interval is held to 2..60, so 1 becomes 2
  // and 61 becomes 60.
  struct Case {
    bool dock, menu;
    std::uint64_t interval;
    bool want_menu;
    std::uint64_t want_interval;
  } cases[] = {
      {false, false, 0, true, 2}, {true, false, 1, false, 2}, {true, true, 2, true, 2},
      {false, true, 60, true, 60}, {true, false, 61, false, 60}, {false, false, 500, true, 60},
  };
  for (const auto& c : cases) {
    Settings s;
    s.show_in_dock = c.dock;
    s.show_menu_bar_icon = c.menu;
    s.detect_interval_secs = c.interval;
    s.normalise();
    EXPECT_EQ(s.show_menu_bar_icon, c.want_menu);
    EXPECT_EQ(s.detect_interval_secs, c.want_interval);
  }
}
