/*
 * Checks how two version texts are compared and when the body of an update notice is accepted.
 * Versions are split at the dots into lists of numbers and compared from the left, and the first
 * table fixes what odd parts count as. A notice has to parse as a JSON object, hold version and
 * url as strings, point below the given origin and be newer than the current version; failing one
 * of these gives an empty optional. The tests call the update functions directly and share no
 * state.
 */
#include <gtest/gtest.h>

#include "update/update.hpp"

#include "support/nested.hpp"
#include "util/json.hpp"

namespace {

TEST(IsNewer, DottedNumbers) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"1.0.4", "1.0.3", true},
      {"1.0.3", "1.0.3", false},
      {"1.0.2", "1.0.3", false},
      {"1.0.3.1", "1.0.3", true},
      {"1.0", "1.0.0", false},      // the longer list is newer
      {"1.0.0", "1.0", true},
      {"1.10.0", "1.9.9", true},    // numbers, not text
      {"2.0.0-beta", "1.9.9", true},  // "0-beta" counts as 0
      {"2.0.0-beta", "2.0.0", false},
      {" 1.0.4\t", "1.0.3", true},
      {"\xE2\x80\x83" "1.0.4", "1.0.3", true},  // Unicode white space is trimmed too
      {"+1.0.4", "1.0.3", true},
      {"1.+0.4", "1.0.3", true},
      {"1.-0.4", "1.0.3", true},   // "-0" counts as 0, "4" beats "3"
      {"1.+.9", "1.0.3", true},    // "+" alone counts as 0: [1,0,9] > [1,0,3]
      {"", "1.0.3", false},
      {"1..9", "1.0.3", true},     // the empty part counts as 0
      {"v2", "1.0.3", false},      // [0] < [1,0,3]
      {"18446744073709551615", "1", true},
      {"18446744073709551616", "1", false},  // too large: 0
      {"1.0.3", "", true},  // [1,0,3] > [0]
  };
  // The brackets in the message make empty texts and surrounding white space visible when a case
  // fails.
  for (const auto& c : cases)
    EXPECT_EQ(update::is_newer(c.candidate, c.current), c.newer) << "[" << c.candidate << "] vs [" << c.current << "]";
}

TEST(ReadNotice, StrictMembersAndOrigin) {
  const std::string origin = "https://tolvik.example.com";
  struct Case {
    const char* body;
    bool update;
  };
  const Case cases[] = {
      {R"({"version":"1.0.4","url":"https://tolvik.example.com/download/"})", true},
      {R"({"url":"https://tolvik.example.com/d","version":"2.0","notes":[1,2]})", true},
      {R"({"version":"1.0.3","url":"https://tolvik.example.com/d"})", false},
      {R"({"version":"1.0.4","url":"https://elsewhere.example.org/d"})", false},
      {R"({"version":"1.0.4","url":"https://tolvik.example.com.evil.example/d"})", false},
      {R"({"version":"1.0.4","url":"https://tolvik.example.com"})", false},   // the "/" is required
      {R"({"version":"1.0.4","url":"http://tolvik.example.com/d"})", false},
      {R"({"version":"1.0.4","url":"HTTPS://TOLVIK.EXAMPLE.COM/d"})", false}, // byte for byte
      {R"({"version":2,"url":"https://tolvik.example.com/d"})", false},
      {R"({"version":"1.0.4","url":null})", false},
      {R"({"version":"1.0.4"})", false},
      {R"(["1.0.4","https://tolvik.example.com/d"])", false},
      {R"(<html>Not found</html>)", false},
      {"", false},
  };
  // The current version is 1.0.3 throughout, so "2.0" is newer at its first number although its
  // list is shorter, and "1.0.3" itself gives no notice.
  for (const auto& c : cases) EXPECT_EQ(update::read_notice(c.body, origin, "1.0.3").has_value(), c.update) << c.body;
  // The object adds one level around json_max_depth nested arrays, which is one past the bound, so
  // the notice is refused although its version and url would be accepted without the notes.
  EXPECT_FALSE(update::read_notice(R"({"version":"1.0.4","url":"https://tolvik.example.com/d","notes":)" +
                                       testsupport::nested_arrays(util::json_max_depth) + "}",
                                   origin, "1.0.3"));
  auto info = update::read_notice(R"({"version":" 1.0.4 ","url":"https://tolvik.example.com/get"})", origin, "1.0.3");
  ASSERT_TRUE(info);
  // White space is ignored when versions are compared, but the text itself is kept as it was sent.
  EXPECT_EQ(update::to_json(info).dump(), R"({"version":" 1.0.4 ","url":"https://tolvik.example.com/get"})");
  EXPECT_EQ(update::to_json(std::nullopt).dump(), "null");
}

}  // namespace
