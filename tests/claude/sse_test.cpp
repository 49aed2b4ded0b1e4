/*
 * Feeds bytes to SseParser and compares the JSON values it hands out, as text. One table covers
 * the forms a single event can take; the tests after it cut the same stream at different places,
 * since the parser must keep an unfinished event between calls to feed. The last test sets a small
 * size limit and checks that the parser recovers from an event that breaks it.
 */
#include "claude/sse.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/nested.hpp"

using claude::SseParser;
using util::json;

namespace {

std::vector<std::string> dumps(const std::vector<json>& v) {
  std::vector<std::string> out;
  for (const auto& j : v) out.push_back(j.dump());
  return out;
}

// Joins the values of all the calls into one list, so the result does not show which chunk
// completed an event.
std::vector<std::string> feed_all(SseParser& p, const std::vector<std::string>& chunks) {
  std::vector<std::string> out;
  for (const auto& c : chunks)
    for (auto& s : dumps(p.feed(c))) out.push_back(s);
  return out;
}

TEST(SseParser, ReadsEachKindOfEvent) {
  struct Case {
    const char* what;
    // Some literals are split after \xff because the b that follows would otherwise be read as
    // another hex digit.
    std::string bytes;
    std::vector<std::string> values;
    // Bytes still held after the feed. The row with three and a half events leaves the ten bytes
    // of its last, unfinished one; a lone line feed stays because it may be the first half of a
    // separator.
    std::size_t pending = 0;
  } cases[] = {
      {"plain", "data: {\"a\":1}\n\n", {R"({"a":1})"}},
      {"no blank after the colon", "data:{\"a\":1}\n\n", {R"({"a":1})"}},
      {"halves on two data lines", "data: {\"a\":\ndata: [1,\ndata: 2]}\n\n", {R"({"a":[1,2]})"}},
      {"empty first data line", "data:\ndata: 5\n\n", {"5"}},
      {"other fields and comments ignored", ": hi\nevent: delta\nid: 7\nretry: 10\ndata: 3\n\n", {"3"}},
      {"event line only", "event: ping\n\n", {}},
      {"end marker", "data: [DONE]\n\n", {}},
      {"field name is case-sensitive", "Data: 1\n\n", {}},
      {"crlf lines and separator", "event: x\r\ndata: {\"b\":2}\r\n\r\n", {R"({"b":2})"}},
      {"crlf separator before lf separator", "data: 1\r\n\r\ndata: 2\n\n", {"1", "2"}},
      {"final carriage return is white space", "data: 1\r\n\n", {"1"}},
      {"unicode space after the colon", "data:\u00a0\u2003 7\n\n", {"7"}},
      {"invalid utf-8 replaced", "data: \"a\xff" "b\"\n\n", {"\"a\xef\xbf\xbd" "b\""}},
      {"three and a half", "data: 1\n\ndata: 2\n\ndata: 3\n\ndata: {\"x\"", {"1", "2", "3"}, 10},
      {"not json", "data: hello\n\n", {}},
      {"nested too deep", "data: {\"type\":\"error\",\"error\":" + testsupport::nested_arrays(300000) + "}\n\n", {}},
      {"a single byte stays", "\n", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SseParser p;
    EXPECT_EQ(dumps(p.feed(c.bytes)), c.values);
    EXPECT_EQ(p.pending(), c.pending);
  }
}

// A stream that exercises every separator and line form; every way of cutting it gives the same.
const std::string kStream =
    "event: message_start\ndata: {\"type\":\"start\"}\n\n"
    ": keep-alive\r\n\r\n"
    "data: {\"t\":\r\ndata: \"h\xc3\xa9\"}\r\n\r\n"
    "data: [DONE]\n\n"
    "data:   42\n\n"
    "data: {\"s\":\"\xe2\x82\xac\"}\r\n\n"
    "data: {\"tail\":true}\n\n";
// The keep-alive comment and the end marker give no value, and the events after the marker are
// still read. The two-line event is joined before it is parsed.
const std::vector<std::string> kValues = {R"({"type":"start"})", R"({"t":"hé"})", "42", R"({"s":"€"})",
                                          R"({"tail":true})"};

TEST(SseParser, GivesTheSameEventsHoweverTheBytesAreCut) {
  {
    SseParser p;
    EXPECT_EQ(dumps(p.feed(kStream)), kValues);
    EXPECT_TRUE(p.saw_done_marker());
  }
  // Runs up to and including the size, so an empty first chunk and an empty second one are tried
  // too. Some cuts land inside the two bytes of é or the three of €.
  for (std::size_t cut = 0; cut <= kStream.size(); ++cut) {
    SseParser p;
    EXPECT_EQ(feed_all(p, {kStream.substr(0, cut), kStream.substr(cut)}), kValues) << "cut at " << cut;
    EXPECT_EQ(p.pending(), 0u);
  }
  // The fixed seed makes a failing round come back on the next run. Odd rounds cut into 1 to 3
  // bytes, even ones into 1 to 40.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < kStream.size();) {
      std::size_t n = std::uniform_int_distribution<std::size_t>(1, round % 2 ? 3 : 40)(rng);
      chunks.push_back(kStream.substr(at, n));
      at += n;
    }
    SseParser p;
    EXPECT_EQ(feed_all(p, chunks), kValues) << "round " << round;
  }
}

TEST(SseParser, AnEventCutInsideTheFieldNameOrTheSeparatorWaitsForTheRest) {
  // An event may be given out when its separator is whole and not before, so the first part gives
  // nothing here. The last two pairs split a CRLF separator at different bytes.
  for (auto [first, second] : {std::pair{"da", "ta: 1\n\n"}, std::pair{"data: 1\n", "\n"},
                               std::pair{"data: 1\r\n\r", "\n"}, std::pair{"data: 1\r", "\n\r\n"}}) {
    SseParser p;
    EXPECT_TRUE(p.feed(first).empty()) << first;
    EXPECT_EQ(dumps(p.feed(second)), std::vector<std::string>{"1"}) << first;
  }
}

TEST(SseParser, AnOversizedEventIsDroppedAndReportedAndTheStreamGoesOn) {
  // With a limit of 64, the first feed of 107 bytes is already too much. The 1000 bytes after it
  // belong to the same event and must not pile up. The blank line in the last feed ends the
  // dropped event, and the next one is read as usual.
  SseParser p(64);
  EXPECT_TRUE(p.feed("data: \"" + std::string(100, 'x')).empty());
  EXPECT_TRUE(p.overflowed());
  EXPECT_LE(p.pending(), 64u);
  EXPECT_TRUE(p.feed(std::string(1000, 'y')).empty());
  EXPECT_LE(p.pending(), 64u);
  EXPECT_EQ(dumps(p.feed("\"\n\ndata: 2\n\n")), std::vector<std::string>{"2"});
}

}  // namespace
