/*
 * Drives the command dispatcher and the page bridge with the JSON text a page would send, and
 * checks the replies and events that land in a collecting outbox. The fixture registers small
 * commands for the main, async and blocking modes; its call() sends an invoke through the bridge
 * and then fetches the reply by window and id, so tests that make several calls give each its own
 * id. Page operations end in a stub that records what reached it, which lets a refusal be checked
 * by its reply and by the missing record.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "command/bridge.hpp"
#include "command/command.hpp"
#include "support/nested.hpp"
#include "support/outbox.hpp"

using cmd::Call;
using cmd::Mode;
using cmd::Reply;
using util::json;
using util::ordered_json;

namespace {

// Stands in for the real page operations: it notes window and operation, then answers before run
// returns.
class NoOps : public cmd::PageOps {
 public:
  void run(const std::string& window, const std::string& op, const json& args,
           std::function<void(Reply)> done) override {
    ran.push_back(window + " " + op);
    done(ordered_json(op == "window|is_visible"));
  }
  std::vector<std::string> ran;
};

// The dispatcher with test-only commands that exercise every run mode.
struct Fixture {
  // Declaration order matters: the dispatcher is built from the outbox, runtime and main thread
  // above it, and the bridge from the dispatcher and ops. Destruction runs the other way, so the
  // bridge goes first and the outbox last.
  testsupport::CollectingOutbox out;
  cmd::Runtime runtime;
  testsupport::ManualMainThread main;
  cmd::Dispatcher d{out, runtime, main};
  NoOps ops;
  cmd::Bridge bridge{d, ops};
  // Raised only after a command has read its arguments, so it stays 0 when reading one of them
  // fails.
  std::atomic<int> body_runs{0};

  Fixture() {
    d.add("echo_i64", Mode::Main, [this](Call& c) -> Reply {
      auto v = c.args.i64("id");
      ++body_runs;
      return ordered_json(v);
    });
    d.add("echo_u64", Mode::Main, [](Call& c) -> Reply { return ordered_json(c.args.u64("lines")); });
    d.add("echo_bool", Mode::Main, [](Call& c) -> Reply { return ordered_json(c.args.boolean("on")); });
    // Reads collection before id; with both wrong, the error would be about collection.
    d.add("two_args", Mode::Main, [this](Call& c) -> Reply {
      auto a = c.args.text("collection");
      auto b = c.args.text("id");
      ++body_runs;
      return ordered_json(a + "/" + b);
    });
    d.add("any", Mode::Main, [](Call& c) -> Reply { return util::to_ordered(c.args.any("data")); });
    d.add("fails", Mode::Main, [](Call&) -> Reply { return util::fail("Choose at least one audio source."); });
    d.add("throws", Mode::Main, [](Call&) -> Reply { throw std::runtime_error("boom"); });
    // Holds its thread for the requested time, which makes it both the slow and the quick call of
    // the starvation test.
    d.add("slow_async", Mode::Async, [](Call& c) -> Reply {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.args.u64("ms")));
      return ordered_json(c.args.u64("ms"));
    });
    d.add("blocking_ok", Mode::AsyncBlocking, [](Call& c) -> Reply {
      auto text = c.args.text("text");
      // The inner work captures its own copy of text, so it does not depend on the outer body's
      // local variable.
      return c.blocking([text]() -> Reply { return ordered_json(text + "!"); });
    });
    d.add("blocking_throws", Mode::AsyncBlocking, [](Call& c) -> Reply {
      return c.blocking([]() -> Reply { throw std::runtime_error("disk on fire"); });
    });
    // Four threads each emit n events numbered from 0. They borrow n and the call by reference, so
    // they must be joined before the body returns; the join also puts every emit ahead of the
    // reply. t is captured by value because the loop goes on changing it.
    d.add("burst", Mode::Async, [](Call& c) -> Reply {
      auto n = c.args.u64("n");
      std::vector<std::thread> ts;
      for (int t = 0; t < 4; ++t)
        ts.emplace_back([&, t] {
          for (std::uint64_t i = 0; i < n; ++i) c.events.emit("test:burst", {{"thread", t}, {"seq", i}});
        });
      for (auto& t : ts) t.join();
      return cmd::null_reply();
    });
  }

  // args_text is parsed here first, so malformed JSON in a test throws in the test and never
  // reaches the bridge.
  json call(const std::string& name, const std::string& args_text, std::int64_t id = 1,
            const std::string& window = "main") {
    bridge.receive(window, json{{"t", "invoke"}, {"id", id}, {"cmd", name}, {"args", json::parse(args_text)}}.dump());
    return out.reply(window, id);
  }
};

// Gives an empty string for a successful reply, and also for one without an ok field, so comparing
// with a text demands a real failure.
std::string error_of(const json& reply) { return reply.value("ok", true) ? "" : reply.value("error", ""); }

}  // namespace

TEST(Dispatcher, UnknownNamesAreCaseSensitive) {
  Fixture f;
  EXPECT_EQ(error_of(f.call("echo_i64x", "{}")), "command echo_i64x not found");
  EXPECT_EQ(error_of(f.call("Echo_i64", "{}", 2)), "command Echo_i64 not found");
}

TEST(Dispatcher, ArgumentForms) {
  // Values are compared as dumped text, so 9223372036854775807 must come back digit for digit; one
  // more no longer fits a signed 64-bit integer and is refused. 3.0 is refused too, although its
  // value is whole.
  struct Case {
    const char* cmd;
    const char* args;
    bool ok;
    const char* value;  // JSON text of the value when ok
  } cases[] = {
      {"echo_i64", R"({"id":-1})", true, "-1"},
      {"echo_i64", R"({"id":9223372036854775807})", true, "9223372036854775807"},
      {"echo_i64", R"({"id":9223372036854775808})", false, ""},
      {"echo_i64", R"({"id":3.0})", false, ""},
      {"echo_i64", R"({"id":"3"})", false, ""},
      {"echo_i64", R"({"id":null})", false, ""},
      {"echo_u64", R"({"lines":0})", true, "0"},
      {"echo_u64", R"({"lines":-5})", false, ""},
      {"echo_u64", R"({"lines":1.5})", false, ""},
      {"echo_bool", R"({"on":true})", true, "true"},
      {"echo_bool", R"({"on":1})", false, ""},
      {"any", R"({"data":null})", true, "null"},
      {"any", R"({"data":{"b":1,"a":[2]}})", true, R"({"a":[2],"b":1})"},
      {"two_args", R"({"collection":"notes","id":"x","extra":[1]})", true, R"("notes/x")"},
  };
  // All rows share one fixture, so every call takes a fresh id to find its own reply.
  std::int64_t id = 1;
  Fixture f;
  for (const auto& c : cases) {
    json r = f.call(c.cmd, c.args, id++);
    EXPECT_EQ(r.value("ok", false), c.ok) << c.cmd << " " << c.args << " " << r.dump();
    if (c.ok) {
      EXPECT_EQ(r["value"].dump(), c.value) << c.cmd << " " << c.args;
    }
  }
}

TEST(Dispatcher, FirstBadArgumentStopsTheCall) {
  Fixture f;
  // Here id is valid and collection is missing; the second call has a good collection and a number
  // for id. Each error must name the argument at fault.
  std::string e = error_of(f.call("two_args", R"({"id":"x"})"));
  EXPECT_NE(e.find("`collection`"), std::string::npos) << e;
  EXPECT_NE(e.find("`two_args`"), std::string::npos) << e;
  e = error_of(f.call("two_args", R"({"collection":"c","id":7})", 2));
  EXPECT_NE(e.find("`id`"), std::string::npos) << e;
  EXPECT_EQ(f.body_runs.load(), 0);
}

TEST(Dispatcher, FailuresReplyOnceWithTheirText) {
  Fixture f;
  // Three routes to a failure: a returned failure keeps its text, an exception from the body is
  // wrapped with the command's name, and one thrown inside blocking work arrives as its bare text.
  EXPECT_EQ(error_of(f.call("fails", "{}", 1)), "Choose at least one audio source.");
  EXPECT_EQ(error_of(f.call("throws", "{}", 2)), "command throws failed: boom");
  EXPECT_EQ(error_of(f.call("blocking_throws", "{}", 3)), "disk on fire");
  json ok = f.call("blocking_ok", R"({"text":"hi"})", 4);
  EXPECT_EQ(ok["value"], "hi!");
  // Each call got exactly one reply.
  std::map<std::int64_t, int> count;
  // A second reply to the same call would leave 2 under its id.
  for (const auto& m : f.out.of("main")) count[m["id"].get<std::int64_t>()]++;
  for (auto [id, n] : count) EXPECT_EQ(n, 1) << id;
}

TEST(Dispatcher, LongAsyncCommandsDoNotStarveOthers) {
  Fixture f;
  // Many slow calls at once; a quick one still answers at once.
  for (int i = 0; i < 20; ++i)
    f.bridge.receive("main", json{{"t", "invoke"}, {"id", 100 + i}, {"cmd", "slow_async"}, {"args", {{"ms", 1500}}}}.dump());
  // A quick call queued behind even one of the slow ones would take about 1500 ms, so the limit of
  // 1000 ms tells waiting from running alongside.
  auto start = std::chrono::steady_clock::now();
  json quick = f.call("slow_async", R"({"ms":1})", 7);
  EXPECT_TRUE(quick.value("ok", false));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(f.out.reply("main", 100 + i).value("ok", false));
}

TEST(Dispatcher, EventBurstFromSeveralThreadsArrivesOnceInOrderBeforeTheReply) {
  Fixture f;
  const int n = 500;
  json r = f.call("burst", "{\"n\":" + std::to_string(n) + "}", 9, "assistant");
  ASSERT_TRUE(r.value("ok", false));
  // The events go to both windows although only assistant made the call, and the reply goes to
  // assistant alone.
  for (const char* w : {"main", "assistant"}) {
    std::map<int, std::int64_t> next;
    int events = 0;
    bool reply_seen = false;
    for (const auto& m : f.out.of(w)) {
      if (m["t"] == "reply") {
        reply_seen = true;
        continue;
      }
      ASSERT_FALSE(reply_seen) << "event after the reply";
      ASSERT_EQ(m["event"], "test:burst");
      int t = m["payload"]["thread"];
      // next starts at 0 for a thread not seen before. Each thread's numbers must rise by one
      // without a gap or repeat, while events of different threads may interleave freely.
      EXPECT_EQ(m["payload"]["seq"].get<std::int64_t>(), next[t]++);
      ++events;
    }
    EXPECT_EQ(events, 4 * n) << w;
  }
}

TEST(Bridge, PageOperationsAndRelayedEvents) {
  Fixture f;
  f.bridge.receive("assistant", R"({"t":"op","id":1,"op":"window|is_visible","args":{}})");
  EXPECT_EQ(f.out.reply("assistant", 1)["value"], true);
  for (const char* op : {"global-shortcut|register", "fs|read_file", "window|hide", "dialog|save", ""}) {
    // These all share id 2, so the refusals are counted below and not looked up by id.
    f.bridge.receive("main", json{{"t", "op"}, {"id", 2}, {"op", op}, {"args", json::object()}}.dump());
  }
  int refused = 0;
  for (const auto& m : f.out.of("main"))
    if (m["t"] == "reply" && !m["ok"].get<bool>() && m["error"].get<std::string>().find("is not allowed") != std::string::npos)
      ++refused;
  EXPECT_EQ(refused, 5);
  EXPECT_EQ(f.ops.ran, std::vector<std::string>{"assistant window|is_visible"});

  f.bridge.receive("main", R"({"t":"emit","event":"settings:changed","payload":{"theme":"dark"}})");
  f.bridge.receive("assistant", R"({"t":"emit_to","target":"main","event":"go:meeting","payload":{"title":"x"}})");
  f.bridge.receive("assistant", R"({"t":"emit_to","target":"nowhere","event":"x","payload":1})");
  f.bridge.receive("main", "not json");
  // An emit reaches both windows and an emit_to only its target; the unknown target and the text
  // that is not JSON add no event. So main ends with settings:changed, then go:meeting.
  auto main_events = f.out.of("main");
  auto asst_events = f.out.of("assistant");
  ASSERT_EQ(main_events.back()["event"], "go:meeting");
  EXPECT_EQ(main_events[main_events.size() - 2]["event"], "settings:changed");
  EXPECT_EQ(asst_events.back()["event"], "settings:changed");  // the sender hears its own emit
}

// A page message nested deeper than the bound is refused whole, before anything reads it: an
// invoke or an operation gets an error reply with its id, a page event is not relayed.
TEST(Bridge, RefusesMessagesNestedTooDeep) {
  using testsupport::nested_arrays;
  Fixture f;
  const std::string bomb = nested_arrays(300000);
  f.bridge.receive("main", R"({"t":"invoke","id":7,"cmd":"any","args":{"data":)" + bomb + "}}");
  f.bridge.receive("main", R"({"t":"op","id":8,"op":"window|is_visible","args":{"x":)" + bomb + "}}");
  f.bridge.receive("main", R"({"t":"emit","event":"deep","payload":)" + bomb + "}");
  // The id stands before t here and after it in the others, so the refusal must find it in either
  // order.
  f.bridge.receive("main", R"({"id":9,"t":"invoke","cmd":"any","args":{"data":)" + bomb + "}}");
  for (int id : {7, 8, 9}) {
    json r = f.out.reply("main", id);
    EXPECT_EQ(error_of(r), "message refused: nested deeper than 256 levels") << r;
  }
  EXPECT_TRUE(f.ops.ran.empty());
  // A relayed emit would have shown up here, as settings:changed does in the test above.
  for (const auto& m : f.out.of("assistant")) EXPECT_NE(m.value("event", ""), "deep");

  // The message object and its args take two of the levels: data at the bound's edge is read.
  const std::size_t room = util::json_max_depth - 2;
  // With a bound of 256, room is 254: message, args and data make 256 levels and pass. One more
  // array makes 257 and is refused.
  json ok = f.call("any", "{\"data\":" + nested_arrays(room) + "}", 10);
  ASSERT_TRUE(ok.value("ok", false)) << error_of(ok);
  EXPECT_EQ(util::depth(ok["value"]), room);
  EXPECT_NE(error_of(f.call("any", "{\"data\":" + nested_arrays(room + 1) + "}", 11)), "");
}

// The reply carries the page's id as the page wrote it, over the whole range of JSON integers
// the bridge accepts; an id that is no such integer gets no reply (nothing could match it).
TEST(Bridge, RepliesCarryThePagesIdUnchanged) {
  Fixture f;
  // Kept as text so that no conversion in the test can alter the digits. They run from the lowest
  // signed to the highest unsigned 64-bit integer.
  const char* ids[] = {"-9223372036854775808", "-1", "0", "9223372036854775807", "9223372036854775808",
                       "18446744073709551615"};
  for (const char* id : ids) {
    f.bridge.receive("main", std::string(R"({"t":"invoke","cmd":"echo_bool","args":{"on":true},"id":)") + id + "}");
    f.bridge.receive("assistant", std::string(R"({"t":"op","op":"window|is_visible","args":{},"id":)") + id + "}");
  }
  // This is one above the highest unsigned 64-bit integer; like 1.5 below, it must bring no reply.
  f.bridge.receive("main", R"({"t":"invoke","cmd":"echo_bool","args":{"on":true},"id":18446744073709551616})");
  f.bridge.receive("main", R"({"t":"invoke","cmd":"echo_bool","args":{"on":true},"id":1.5})");
  for (const char* window : {"main", "assistant"}) {
    auto replies = f.out.of(window);
    // The exact count also shows that the two unusable ids got nothing. Replies are expected in
    // sending order, so position i belongs to ids[i].
    ASSERT_EQ(replies.size(), std::size(ids)) << window;
    for (std::size_t i = 0; i < replies.size(); ++i) {
      EXPECT_EQ(replies[i]["id"].dump(), ids[i]) << window;
      EXPECT_EQ(replies[i]["value"], true) << window;
    }
  }
}
