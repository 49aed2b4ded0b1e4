// ai_stream and ai_cancel through the command table, with the key in the test keyring and a
// scripted service on loopback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "diag/diag.hpp"
#include "fake_service.hpp"
#include "lib/core.hpp"
#include "support/core.hpp"
#include "support/outbox.hpp"
#include "support/temp_dir.hpp"

using util::json;

namespace {

// The scripted service is a member here, so it is destroyed before the base class part. The
// destructor calls shutdown() first, while the service still exists.
struct Core : testsupport::Core {
  fake::Service service{loopback::Server::Kind::Http};

  Core() {
    state->services.ai.anthropic_origin = service.origin();
    state->services.ai.wait_unit = std::chrono::milliseconds(10);
  }
  ~Core() override { shutdown(); }
};

json request(const std::string& id) {
  return {{"request_id", id}, {"tier", "fast"}, {"system", "Be brief."}, {"purpose", "chat"},
          {"messages", json::array({{{"role", "user"}, {"content", "Hi?"}}})}};
}

}  // namespace

TEST(AiStream, DeltasThenReplyThenUsage) {
  Core c;
  ASSERT_TRUE(c.call("key_set", {{"provider", "anthropic"}, {"key", "sk-test-1234"}})["ok"].get<bool>());
  fake::Reply ok;
  // The sizes 1, 7 and 3 have nothing to do with where an event ends, so the stream has to be put
  // together again across pieces: "Hel", "lo" and "!" must still join to "Hello!".
  ok.steps = fake::chunked(fake::anthropic_stream({"Hel", "lo", "!"}), {1, 7, 3}, std::chrono::milliseconds(0));
  c.service.script({ok});
  json r = c.call("ai_stream", {{"request", request("r1")}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r;
  EXPECT_EQ(r["value"]["text"], "Hello!");
  // Every piece reached both windows, in order, before the reply.
  std::string joined;
  // Turns true at the reply that carries this call's id. The messages are walked in order, so a
  // delta found after that reply fails the test.
  bool replied = false;
  for (const auto& m : c.out.of("main")) {
    if (m["t"] == "reply" && m["id"] == r["id"]) replied = true;
    if (m["t"] == "event" && m["event"] == "ai:delta") {
      EXPECT_FALSE(replied);
      EXPECT_EQ(m["payload"]["request_id"], "r1");
      joined += m["payload"]["text"].get<std::string>();
    }
  }
  EXPECT_EQ(joined, "Hello!");
  ASSERT_EQ(c.service.seen().size(), 1u);
  EXPECT_EQ(c.service.seen()[0].headers.find("x-api-key")->second, "sk-test-1234");
  json usage = c.call("usage_summary")["value"];
  EXPECT_FALSE(usage.dump().find("claude-test") == std::string::npos) << usage;
  EXPECT_TRUE(c.state->ai_requests.get().empty());
  // The key sits in the test keyring, not in this Core, so it is removed here for the tests that
  // follow.
  c.call("key_delete", {{"provider", "anthropic"}});
}

TEST(AiStream, ServiceErrorTextAndCancelDuringAWait) {
  Core c;
  ASSERT_TRUE(c.call("key_set", {{"provider", "anthropic"}, {"key", "sk-test-1234"}})["ok"].get<bool>());
  fake::Reply refused;
  refused.status = 401;
  refused.content_type = "application/json";
  refused.body = R"({"type":"error","error":{"type":"authentication_error","message":"bad key"}})";
  c.service.script({refused});
  json r = c.call("ai_stream", {{"request", request("r2")}});
  ASSERT_FALSE(r["ok"].get<bool>());
  EXPECT_FALSE(r["error"].get<std::string>().empty());
  EXPECT_EQ(r["error"].get<std::string>().find("sk-test"), std::string::npos);

  fake::Reply hanging;
  // One ping, then silence: no answer ever completes the request, so the cancel has to end it.
  hanging.steps = {{std::chrono::milliseconds(0), "event: ping\ndata: {}\n\n"}};
  hanging.hang = true;
  c.service.script({hanging});
  // Sent without waiting, because the reply comes only after the cancel; the id collects it later.
  auto id = c.send("ai_stream", {{"request", request("r3")}});
  // Waits up to 2 s (200 times 10 ms) for r3 to be registered. Cancelling an unknown id succeeds
  // too, so a cancel sent too early would look fine and leave r3 hanging.
  for (int i = 0; i < 200 && c.state->ai_requests.get().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(c.call("ai_cancel", {{"requestId", "r3"}})["ok"].get<bool>());
  json cancelled = c.out.reply("main", id);
  EXPECT_EQ(cancelled["error"], "Cancelled.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(c.call("ai_cancel", {{"requestId", "unknown"}})["ok"].get<bool>());
  c.call("key_delete", {{"provider", "anthropic"}});
}
