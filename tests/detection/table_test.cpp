#include <gtest/gtest.h>

#include "detection/detect.hpp"

namespace {

struct Case {
  std::vector<std::string> names;
  std::optional<std::string> app;
};

TEST(CallAppName, TableOrderCaseAndExeSuffix) {
  const Case cases[] = {
      {{"zoom.us"}, "Zoom"},
      {{"ZOOM"}, "Zoom"},          // ASCII letters compare without case (Linux names it "zoom")
      {{"CptHost", "slack"}, "Zoom"},
      {{"Teams.exe"}, "Microsoft Teams"},
      {{"teams.EXE"}, "Microsoft Teams"},
      {{"Teams.Exe"}, std::nullopt},  // only the two spellings of the suffix are dropped
      {{".exe"}, std::nullopt},       // empty once the suffix is gone
      {{""}, std::nullopt},
      {{"Microsoft Teams (work or school)"}, "Microsoft Teams"},
      {{"atmgr"}, "Webex"},
      {{"discord"}, "Discord"},
      {{"firefox"}, "a browser call"},
      {{"firefox-es"}, std::nullopt},  // whole names only
      {{"zoom"}, "Zoom"},
      {{"zoo"}, std::nullopt},
      // The group order decides, not the list order.
      {{"Google Chrome", "zoom.us"}, "Zoom"},
      {{"Slack", "MSTeams"}, "Microsoft Teams"},
      {{"chrome", "Discord"}, "Discord"},
      // Non-ASCII letters are compared as bytes.
      {{"\xC3\x9Elack"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& n : c.names) label += "[" + n + "]";
    EXPECT_EQ(detect::call_app_name(c.names), c.app) << label;
  }
}

// The same apps as Debian runs them, each announced with its own name.
TEST(CallAppName, LinuxProcessNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"firefox-esr", "a browser call"}, {"firefox", "a browser call"},  {"chromium", "a browser call"},
      {"chrome", "a browser call"},      {"zoom", "Zoom"},               {"teams-for-linux", "Microsoft Teams"},
      {"slack", "Slack"},                {"Discord", "Discord"},
  };
  for (auto [name, app] : cases) EXPECT_EQ(detect::call_app_name({name}), std::optional<std::string>(app)) << name;
  // Group order still decides: a call app before a browser.
  EXPECT_EQ(detect::call_app_name({"chromium", "teams-for-linux"}), "Microsoft Teams");
}

TEST(CallAppName, EventPayload) {
  EXPECT_EQ(detect::meeting_detected("Zoom").dump(), R"({"app":"Zoom"})");
}

TEST(HeldInterval, HeldToTwoToSixty) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 2}, {1, 2}, {2, 2}, {4, 4}, {60, 60}, {61, 60}, {300, 60}};
  for (auto [in, out] : cases) EXPECT_EQ(detect::held_interval(in), out) << in;
}

}  // namespace
