/*
 * Checks how an AI request is read from JSON and how reply structures are written back.
 * read_request yields either a filled request or an error text, so the accepting cases dereference
 * the result while the refusing ones search the error for the offending name. The reply cases
 * compare the dumped text character for character, which pins key order as well as values.
 */
#include "claude/types.hpp"

#include <gtest/gtest.h>

using namespace claude;
using util::json;

namespace {

TEST(ReadRequest, TakesTheFieldsAndIgnoresUnknownKeys) {
  auto r = read_request(json::parse(R"({
    "request_id":"id-1","tier":"deep","system":"S","messages":[{"role":"user","content":"q"}],
    "max_tokens":4294967295,"purpose":"summary","image_jpeg":"IMG","images":["A","B"],"extra":{"x":1}})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->request_id, "id-1");
  EXPECT_EQ(r->tier, "deep");
  EXPECT_EQ(r->system, "S");
  EXPECT_EQ(r->messages, json::parse(R"([{"role":"user","content":"q"}])"));
  // 4294967295 is the largest 32-bit unsigned value and is still taken; the refusal table below
  // tries 4294967296, one more.
  EXPECT_EQ(r->max_tokens, 4294967295u);
  EXPECT_EQ(r->purpose, "summary");
  EXPECT_EQ(r->image_jpeg, "IMG");
  EXPECT_EQ(r->images, (std::vector<std::string>{"A", "B"}));

  // A null optional field reads as absent, the same as image_jpeg, which is left out here.
  // messages only has to be present: null passes and stays null.
  auto minimal = read_request(json::parse(
      R"({"request_id":"x","tier":"fast","messages":null,"system":null,"max_tokens":null,"purpose":null,"images":null})"));
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_TRUE(minimal->messages.is_null());
  EXPECT_FALSE(minimal->system || minimal->max_tokens || minimal->purpose || minimal->image_jpeg || minimal->images);
}

TEST(ReadRequest, RefusesMissingOrIllTypedFieldsNamingThem) {
  struct Case {
    const char* json;
    // Text the error must contain. The last row expects the type's name instead of a field's,
    // since an array has no fields to blame.
    const char* names;
  } cases[] = {
      {R"({"tier":"fast","messages":[]})", "request_id"},
      {R"({"request_id":"x","messages":[]})", "tier"},
      {R"({"request_id":"x","tier":"fast"})", "messages"},
      {R"({"request_id":7,"tier":"fast","messages":[]})", "request_id"},
      {R"({"request_id":"x","tier":null,"messages":[]})", "tier"},
      {R"({"request_id":"x","tier":"fast","messages":[],"system":1})", "system"},
      {R"({"request_id":"x","tier":"fast","messages":[],"max_tokens":-1})", "max_tokens"},
      {R"({"request_id":"x","tier":"fast","messages":[],"max_tokens":4294967296})", "max_tokens"},
      {R"({"request_id":"x","tier":"fast","messages":[],"max_tokens":10.0})", "max_tokens"},
      {R"({"request_id":"x","tier":"fast","messages":[],"max_tokens":"10"})", "max_tokens"},
      {R"({"request_id":"x","tier":"fast","messages":[],"purpose":false})", "purpose"},
      {R"({"request_id":"x","tier":"fast","messages":[],"image_jpeg":[]})", "image_jpeg"},
      {R"({"request_id":"x","tier":"fast","messages":[],"images":"A"})", "images"},
      {R"({"request_id":"x","tier":"fast","messages":[],"images":["A",1]})", "images"},
      {R"(["not","an","object"])", "AiRequest"},
  };
  for (const auto& c : cases) {
    auto r = read_request(json::parse(c.json));
    ASSERT_FALSE(r) << c.json;
    EXPECT_NE(r.error().find(c.names), std::string::npos) << r.error();
  }
}

TEST(ReplyForms, KeysInFieldOrder) {
  // Compared as text because comparing parsed objects would not notice a changed key order.
  EXPECT_EQ(util::dump(to_json(AiReply{"T", "m", 1, 2, "end_turn"})),
            R"({"text":"T","model":"m","input_tokens":1,"output_tokens":2,"stop_reason":"end_turn"})");
  EXPECT_EQ(util::dump(to_json(AiDelta{"id", "piece"})), R"({"request_id":"id","text":"piece"})");
}

}  // namespace
