// Drives the headless test host as a child process over pipes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/host.hpp"
#include "support/nested.hpp"
#include "support/temp_dir.hpp"

using testsupport::HostProcess;
using util::json;

// Five messages go in before any output is read. The replies are then compared in order per
// window, as the test makes no claim about how the two windows' lines interleave beyond the first
// line.
TEST(TestHost, RepliesAndRelaysInOrderAndExitsAtEndOfInput) {
  testsupport::TempDir data;
  HostProcess host(std::getenv("TOLVIK_TEST_HOST"), data.path());
  host.send(R"({"window":"assistant","t":"invoke","id":1,"cmd":"app_info","args":{}})");
  host.send(R"({"window":"main","t":"invoke","id":2,"cmd":"nope","args":{}})");
  host.send(R"({"window":"main","t":"emit","event":"profile:changed","payload":null})");
  host.send(R"({"window":"main","t":"invoke","id":3,"cmd":"diag_recent","args":{"lines":5}})");
  host.send(R"({"window":"main","t":"op","id":4,"op":"fs|read_file","args":{}})");
  auto lines = host.finish();
  ASSERT_EQ(host.exit_code(), 0);

  std::vector<json> main_msgs, asst_msgs;
  for (const auto& l : lines) {
    json m = json::parse(l);  // every line of standard output is one protocol message
    (m["window"] == "main" ? main_msgs : asst_msgs).push_back(m);
  }
  // The assistant gets the reply to its own call and the event that the main window emitted.
  ASSERT_EQ(asst_msgs.size(), 2u);
  // Record keys come in field order on the wire.
  EXPECT_NE(lines[0].find(R"("value":{"version":"1.0.3","os":"linux","arch":"x86_64"})"), std::string::npos) << lines[0];
  EXPECT_EQ(asst_msgs[1]["event"], "profile:changed");
  ASSERT_EQ(main_msgs.size(), 4u);
  // An unknown command is answered with an error rather than silence, so the page's call still
  // ends.
  EXPECT_EQ(main_msgs[0]["error"], "command nope not found");
  // An emitted event also comes back to the window that sent it.
  EXPECT_EQ(main_msgs[1]["event"], "profile:changed");
  ASSERT_TRUE(main_msgs[2]["ok"].get<bool>());
  EXPECT_TRUE(main_msgs[2]["value"][0].get<std::string>().ends_with("started, pid " + std::to_string(host.pid())));
  // HeadlessOps answers an op it does not know with null, so a failed reply means the op was
  // turned down before reaching it.
  EXPECT_FALSE(main_msgs[3]["ok"].get<bool>());
}

TEST(TestHost, InjectedSegmentsAreStoredAndSentToBothWindows) {
  testsupport::TempDir data;
  HostProcess host(std::getenv("TOLVIK_TEST_HOST"), data.path());
  json seg = {{"session_id", "m1"}, {"speaker", "Others"}, {"text", "What is the plan?"},
              {"start_ms", 100}, {"end_ms", 900}, {"persist", true}};
  json r = host.invoke("test_inject_segment", seg);
  ASSERT_TRUE(r["ok"].get<bool>()) << r;
  EXPECT_GT(r["value"]["id"].get<std::int64_t>(), 0);
  json listed = host.invoke("seg_list", {{"sessionId", "m1"}});
  ASSERT_EQ(listed["value"].size(), 1u);
  EXPECT_EQ(listed["value"][0]["text"], "What is the plan?");
  seg["persist"] = false;
  // The counter for unstored segments starts at zero in each host process, so the first one here
  // gets -1 even though a stored segment went before.
  EXPECT_EQ(host.invoke("test_inject_segment", seg)["value"]["id"], -1);
  // Both injected segments carry session m1, so it does not matter which of their events is found
  // first.
  auto events = host.wait_for([](const json& m) { return m.value("window", "") == "assistant" && m.value("event", "") == "transcript:segment"; });
  EXPECT_EQ(events["payload"]["session_id"], "m1");
  host.finish();
}

// A page that sends a document nested 40,000 levels deep gets an error and the collection
// stays readable; the core lives on.
TEST(TestHost, AMessageNestedTooDeepIsRefusedAndNothingIsStored) {
  testsupport::TempDir data;
  HostProcess host(std::getenv("TOLVIK_TEST_HOST"), data.path());
  const std::string bomb = testsupport::nested_arrays(40000);
  // "window" stands after the nested data on purpose: the host must still find the label, and the
  // id, to address the refusal.
  host.send(R"({"t":"invoke","id":1,"cmd":"doc_put","args":{"collection":"c","id":"x","data":)" + bomb +
            R"(},"window":"main"})");
  // An emit has no id and so no reply to wait for. The doc_list call below is handled after it,
  // and its answer shows that the host survived both messages.
  host.send(R"({"t":"emit","event":"deep","payload":)" + bomb + R"(,"window":"main"})");
  json refused = host.wait_for([](const json& m) { return m.value("t", "") == "reply" && m.value("id", 0) == 1; });
  EXPECT_EQ(refused["error"], "message refused: nested deeper than 256 levels");
  json listed = host.invoke("doc_list", {{"collection", "c"}});
  ASSERT_TRUE(listed["ok"].get<bool>()) << listed;
  EXPECT_TRUE(listed["value"].empty());
  host.finish();
  EXPECT_EQ(host.exit_code(), 0);
}
