#include <gtest/gtest.h>

#include "desktop/positions.hpp"
#include "support/nested.hpp"
#include "util/json.hpp"
#include "support/temp_dir.hpp"

using desktop::accepting_screen;
using desktop::Frame;
using desktop::Frames;
using desktop::Screen;

TEST(SavedFrames, ReadingRules) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"main":{"x":-5,"y":10,"width":900,"height":600,"extra":true}})", true},
      {R"({"main":[-5,10,900,600]})", true},
      {R"({"main":{"x":-5,"y":10,"width":900}})", false},                          // missing field
      {R"({"main":{"x":-5,"y":10,"width":900,"height":600,"x":1}})", false},        // duplicate field
      {R"({"main":{"x":-5,"y":10,"width":-900,"height":600}})", false},             // negative size
      {R"({"main":{"x":2147483648,"y":10,"width":900,"height":600}})", false},      // beyond 32 bits
      {R"({"main":{"x":1.5,"y":10,"width":900,"height":600}})", false},             // not an integer
      {R"({"main":[1,2,3]})", false},
      {R"({"main":[-5,10,900,600],"other":{"x":0}})", false},                       // one bad entry fails all
      {R"([1,2,3,4])", false},
      {"{", false},
  };
  for (const auto& c : cases) {
    auto r = desktop::parse_positions(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    if (r && c.ok) {
      EXPECT_EQ(r->at("main"), (Frame{-5, 10, 900, 600})) << c.text;
    }
  }
  // Keys other than the four are ignored whatever they hold, but not past the depth bound.
  const std::string extra = R"({"main":[-5,10,900,600],"other":{"x":0,"y":0,"width":1,"height":1,"extra":)";
  const std::size_t room = util::json_max_depth - 2;
  EXPECT_TRUE(desktop::parse_positions(extra + testsupport::nested_arrays(room) + "}}"));
  EXPECT_FALSE(desktop::parse_positions(extra + testsupport::nested_arrays(room + 1) + "}}"));
}

TEST(SavedFrames, WrittenTextAndRoundTripKeepOtherLabels) {
  testsupport::TempDir dir;
  EXPECT_TRUE(desktop::load_positions(dir.path()).empty());  // no file yet
  Frames frames{{"main", {10, -20, 1180, 780}}, {"old-tool", {1, 2, 3, 4}}};
  ASSERT_TRUE(desktop::write_positions(dir.path(), frames));
  EXPECT_EQ(testsupport::read_file(dir.path() / "window-state.json"),
            "{\n  \"main\": {\n    \"x\": 10,\n    \"y\": -20,\n    \"width\": 1180,\n    \"height\": 780\n  },\n"
            "  \"old-tool\": {\n    \"x\": 1,\n    \"y\": 2,\n    \"width\": 3,\n    \"height\": 4\n  }\n}");
  EXPECT_EQ(desktop::load_positions(dir.path()), frames);
  testsupport::write_file(dir.path() / "window-state.json", R"({"main":{"x":1,"y":2,"width":3}})");
  EXPECT_TRUE(desktop::load_positions(dir.path()).empty());
}

TEST(SavedFrames, AFrameMustShow80PixelsAndItsWholeTopBandOnOneScreen) {
  const std::vector<Screen> one{{0, 0, 1920, 1080}};
  const std::vector<Screen> two{{0, 0, 1920, 1080}, {1920, -200, 1280, 1024}};
  struct Case {
    Frame f;
    const std::vector<Screen>* screens;
    std::optional<std::size_t> screen;
  } cases[] = {
      {{100, 100, 800, 600}, &one, 0},
      {{1920 - 80, 100, 800, 600}, &one, 0},               // 80 pixels of width on screen
      {{1920 - 79, 100, 800, 600}, &one, std::nullopt},    // 79 are not enough
      {{-720, 100, 800, 600}, &one, 0},                    // 80 on the left edge
      {{100, -1, 800, 600}, &one, std::nullopt},           // the top band overlaps 39 pixels
      {{100, 1080 - 40, 800, 600}, &one, 0},               // the band just fits at the bottom
      {{2500, -150, 800, 600}, &two, 1},                   // on the second screen only
      {{3500, 100, 800, 600}, &two, std::nullopt},         // on a screen no longer there
      {{2147483647, 2147483647, 4294967295u, 4294967295u}, &one, std::nullopt},  // no wrap-around
      {{100, 100, 800, 600}, nullptr, std::nullopt},
  };
  const std::vector<Screen> none;
  for (const auto& c : cases)
    EXPECT_EQ(accepting_screen(c.f, c.screens ? *c.screens : none), c.screen) << c.f.x << "," << c.f.y;
}
