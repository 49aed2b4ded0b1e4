/*
 * Runs claude::stream against a scripted local service and checks what comes back, what was sent
 * and how long it took. The Stream fixture holds the settings, the request registry and the
 * records that the callbacks fill; run() passes them to one call, and the fixture's tests repeat
 * for both dialects over http and https. The usual path is script, run, then a look at the
 * outcome, the deltas, the usage rows and service.seen(). The tests after the fixture build their
 * own objects for checks made before sending, failed connections, usage rows, images, the registry
 * and the time limit.
 */
#include "claude/stream.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "claude/fake_service.hpp"
#include "claude/sse.hpp"
#include "support/nested.hpp"

using namespace claude;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using K = AiError::Kind;
using util::json;

namespace {

struct Param {
  Dialect dialect;
  loopback::Server::Kind kind;
};

// GoogleTest finds this function by its name and argument type and uses it to show the parameter
// in failure messages.
void PrintTo(const Param& p, std::ostream* os) {
  *os << (p.dialect == Dialect::OpenAi ? "openai" : "anthropic") << " over "
      << (p.kind == loopback::Server::Kind::Https ? "https" : "http");
}

// One request against the scripted service, with everything it handed out recorded.
class Stream : public ::testing::TestWithParam<Param> {
 protected:
  // Must stay above client: members are built in the order they are declared, and the client needs
  // this service's CA file.
  fake::Service service{GetParam().kind};
  http::Client client = http::Client::create(http::ClientOptions{"tolvik/1.0.3", 15000ms, service.ca_file()}).value();
  Settings settings;
  Config config;
  Requests requests;
  // The callbacks in run() append to these lists and do not clear them, so a test that runs more
  // than once clears what it checks between runs.
  std::vector<AiDelta> deltas;
  std::vector<UsageRecord> usage;
  std::string key = "sk-test";
  std::vector<std::string> key_asked;

  void SetUp() override {
    settings.provider = openai() ? "openai" : "anthropic";
    // The blanks around both model names and the slash at the end of the base URL are there on
    // purpose: the first test expects the names trimmed in the body and a path without a double
    // slash.
    settings.fast_model = " claude-fast ";
    settings.openai_fast_model = " gpt-fast ";
    settings.openai_base_url = service.origin() + "/v1/";
    config.anthropic_origin = service.origin();
    // Retry waits are counted in this unit, so waits of 2 and 4 units take 40 and 80 ms here.
    config.wait_unit = 20ms;
  }

  bool openai() const { return GetParam().dialect == Dialect::OpenAi; }
  // An empty stop stands for the normal end of the dialect in use, which is "stop" for one and
  // "end_turn" for the other.
  std::string stream_of(const std::vector<std::string>& pieces, const std::string& stop = "") const {
    if (openai()) return fake::openai_stream(pieces, "gpt-test", stop.empty() ? "stop" : stop);
    return fake::anthropic_stream(pieces, "claude-test", stop.empty() ? "end_turn" : stop);
  }

  // The tier "fast" makes stream() take the model from fast_model or openai_fast_model. The cancel
  // test relies on the default id.
  AiRequest request(std::string id = "req-1") const {
    AiRequest r;
    r.request_id = std::move(id);
    r.tier = "fast";
    r.messages = json::parse(R"([{"role":"user","content":"Hello?"}])");
    return r;
  }

  // Makes one call with the fixture's current settings, config and key, so a test changes those
  // fields before it calls this.
  Outcome<AiReply> run(const AiRequest& r) {
    return stream(
        client, settings, r,
        [this](const std::string& provider) -> util::Result<std::optional<std::string>> {
          key_asked.push_back(provider);
          EXPECT_EQ(requests.size(), 0u);  // nothing registered before the key is known
          return std::optional<std::string>(key);
        },
        requests, [this](const AiDelta& d) { deltas.push_back(d); }, [this](const UsageRecord& u) { usage.push_back(u); },
        config);
  }
  Outcome<AiReply> run() { return run(request()); }

  std::string joined() const {
    std::string all;
    for (const auto& d : deltas) all += d.text;
    return all;
  }
};

TEST_P(Stream, DeltasArriveInOrderHoweverTheBytesAreSplit) {
  const std::vector<std::string> pieces = {"Hel", "lo, ", "wörld", " €", "!"};
  const std::string body = stream_of(pieces);
  // One byte at a time, then pieces of 2, 3, 5 and 7 bytes in turn, then pieces of up to 4096. The
  // small ones cut through field names, separators and the bytes of ö and €.
  for (auto sizes : {std::vector<std::size_t>{1}, {2, 3, 5, 7}, {4096}}) {
    SCOPED_TRACE(sizes.size());
    deltas.clear();
    usage.clear();
    fake::Reply reply;
    // No delay between single bytes, since 1 ms for each of them would add up to a slow test.
    reply.steps = fake::chunked(body, sizes, sizes[0] == 1 ? 0ms : 1ms);
    service.script({reply});
    auto out = run();
    ASSERT_TRUE(out) << text(out.error());
    std::vector<std::string> got;
    for (const auto& d : deltas) {
      EXPECT_EQ(d.request_id, "req-1");
      got.push_back(d.text);
    }
    // One delta for each text piece, neither merged nor split. The OpenAI stream opens with an
    // empty content, which must not show up as a delta.
    EXPECT_EQ(got, pieces);
    if (openai()) {
      EXPECT_EQ(to_json(*out).dump(), R"({"text":"Hello, wörld €!","model":"gpt-test","input_tokens":15,"output_tokens":9,"stop_reason":"stop"})");
      EXPECT_EQ(usage, (std::vector<UsageRecord>{{"gpt-test", 15, 9, "chat"}}));
    } else {
      // The 15 input tokens are the 11 from input_tokens plus the 4 read from the cache; the
      // OpenAI stream gives 15 directly.
      EXPECT_EQ(to_json(*out).dump(), R"({"text":"Hello, wörld €!","model":"claude-test","input_tokens":15,"output_tokens":9,"stop_reason":"end_turn"})");
      EXPECT_EQ(usage, (std::vector<UsageRecord>{{"claude-test", 15, 9, "chat"}}));
    }
    EXPECT_EQ(requests.size(), 0u);
  }

  // script() clears the record on each round, so this is the one request of the last round.
  auto seen = service.seen();
  ASSERT_EQ(seen.size(), 1u);
  const auto& h = seen[0].headers;
  // Gives a visible word for a missing header, so the checks below can also require that the other
  // dialect's key header was not sent. Header names are looked up without regard to case.
  auto header = [&](const char* name) {
    auto it = h.find(name);
    return it == h.end() ? std::string("<none>") : it->second;
  };
  EXPECT_EQ(header("User-Agent"), "tolvik/1.0.3");
  EXPECT_EQ(header("content-type"), "application/json");
  if (openai()) {
    EXPECT_EQ(seen[0].path, "/v1/chat/completions");
    EXPECT_EQ(header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(header("x-api-key"), "<none>");
    EXPECT_EQ(seen[0].body, R"({"messages":[{"content":"Hello?","role":"user"}],"model":"gpt-fast","stream":true,"stream_options":{"include_usage":true}})");
  } else {
    EXPECT_EQ(seen[0].path, "/v1/messages");
    EXPECT_EQ(header("x-api-key"), "sk-test");
    EXPECT_EQ(header("anthropic-version"), "2026-10-21");
    EXPECT_EQ(header("Authorization"), "<none>");
    EXPECT_EQ(seen[0].body, R"({"max_tokens":16000,"messages":[{"content":"Hello?","role":"user"}],"model":"claude-fast","output_config":{"effort":"low"},"stream":true})");
  }
  // The key was asked for once per round, and the list was not cleared between them, so the last
  // entry is the one to look at.
  EXPECT_EQ(key_asked.back(), settings.provider);
}

TEST_P(Stream, RetriesWithTheirWaitsAndGivesUpAsItShould) {
  auto status = [](int code, std::string body = "", std::vector<std::pair<std::string, std::string>> headers = {}) {
    fake::Reply r;
    r.status = code;
    r.content_type = "application/json";
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
  };
  // Put behind the errors that must not be retried as well: if one of them were retried, the call
  // would succeed and the case would fail.
  fake::Reply ok;
  ok.body = stream_of({"fine"});
  const std::string busy = R"({"error":{"type":"overloaded_error","message":"Overloaded"}})";
  struct Case {
    const char* what;
    std::vector<fake::Reply> script;
    std::optional<AiError> error;  // none: success with the text "fine"
    std::size_t attempts;
    // Counted in config.wait_unit. Without a hint the waits are 2 and then 4 units, 6 in all for
    // three attempts. A hint of 1.2 s is rounded up to 2 units, and 20 s is still waited out as 20
    // units, or 400 ms here. A hint of 21 s ends the call after the first attempt, and the error
    // carries the number.
    int wait_units;                // total wait between the attempts
  } cases[] = {
      {"429 three times", {status(429), status(429), status(429)}, AiError::rate_limited(std::nullopt), 3, 2 + 4},
      {"429 with 1.2 s, then fine", {status(429, "", {{"retry-after", "1.2"}}), ok}, std::nullopt, 2, 2},
      {"429 with 20 s waits it out", {status(429, "", {{"Retry-After", "20"}}), ok}, std::nullopt, 2, 20},
      {"429 with 21 s gives up at once", {status(429, "", {{"retry-after", "21"}}), ok}, AiError::rate_limited(21), 1, 0},
      {"overloaded, then fine", {status(529, busy), ok}, std::nullopt, 2, 2},
      {"500, then fine", {status(500, R"({"error":{"message":"oops"}})"), ok}, std::nullopt, 2, 2},
      {"503 three times", {status(503, "down"), status(503, "down"), status(503, "down")}, AiError::api("down", 503), 3, 6},
      {"401", {status(401, R"({"error":{"message":"bad key"}})"), ok}, AiError::of(K::Auth), 1, 0},
      {"400", {status(400, R"({"error":{"type":"invalid_request_error","message":"too long"}})"), ok},
       AiError::api("too long", 400), 1, 0},
      {"a redirect is not followed", {status(307, "moved", {{"Location", "/elsewhere"}}), ok}, AiError::api("moved", 307), 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service.script(c.script);
    deltas.clear();
    auto t0 = Clock::now();
    auto out = run();
    auto took = Clock::now() - t0;
    if (c.error) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), *c.error) << text(out.error());
      // The failed attempts had no text to pass on, so nothing may have reached the delta
      // callback.
      EXPECT_TRUE(deltas.empty());
    } else {
      ASSERT_TRUE(out) << text(out.error());
      EXPECT_EQ(out->text, "fine");
      EXPECT_EQ(joined(), "fine");
    }
    auto seen = service.seen();
    EXPECT_EQ(seen.size(), c.attempts);
    // The gap between first and last request means something just when the count is right and
    // there were at least two; with an empty list, front() and back() would not be valid.
    if (seen.size() == c.attempts && c.attempts > 1) {
      auto gap = seen.back().at - seen.front().at;
      EXPECT_GE(gap, config.wait_unit * c.wait_units);
      // The 400 ms on top allow for a slow machine. For the 20-unit case the gap must lie between
      // 400 and 800 ms.
      EXPECT_LT(gap, config.wait_unit * c.wait_units + 400ms);
    }
    EXPECT_LT(took, 2s);
    EXPECT_EQ(requests.size(), 0u);
  }
  EXPECT_EQ(text(AiError::rate_limited(21)), "Rate limit reached. Try again in 21s.");
}

TEST_P(Stream, FailuresAfterTheAnswerBeganAreNotRetried) {
  const std::string good = stream_of({"part one", " part two"});
  // The first cut falls inside the event that carries " part two", and the next line goes back to
  // the last blank line. What is left holds "part one" but none of the events that finish an
  // answer.
  std::string cut_short = good.substr(0, good.find(" part two"));
  cut_short = cut_short.substr(0, cut_short.rfind("\n\n") + 2);  // ends after a whole event
  // The two dialects mark an error differently: one by an error object alone, the other also by a
  // type of "error". Both must give status 0, because the HTTP status of the response was already
  // 200.
  const std::string error_event = openai() ? R"(data: {"error":{"type":"server_error","message":"model crashed"}})" "\n\n"
                                           : R"(data: {"type":"error","error":{"type":"api_error","message":"model crashed"}})" "\n\n";
  // Broken JSON, a list, a bare string, a comment and an object whose fields have the wrong types.
  // The good stream sent after them must still be read in full.
  const std::string malformed = "data: {not json\n\ndata: [1,2]\n\ndata: \"text\"\n\n: comment\n\n"
                                "data: {\"type\":7,\"choices\":\"no\",\"delta\":null}\n\n";
  fake::Reply with_error;
  // The whole good stream follows the error. If reading went on past the error event, more than
  // "part one" would reach the deltas.
  with_error.steps = {{0ms, cut_short}, {20ms, error_event}, {0ms, good}};
  fake::Reply not_a_stream;
  not_a_stream.content_type = "application/json";
  not_a_stream.body = R"({"content":"whole answer"})";
  fake::Reply truncated;
  // Sent as a normal, complete HTTP body, so the transport sees no failure. The error must come
  // from the missing end of the answer.
  truncated.body = cut_short;
  fake::Reply broken;
  broken.steps = {{0ms, cut_short}};
  broken.cut = true;
  fake::Reply noisy;
  noisy.steps = {{0ms, malformed}, {0ms, good}};
  fake::Reply oversized;
  // The event passes the size limit without a closing blank line, and the connection is then held
  // open, so the stream does not simply end at that point.
  oversized.steps = {{0ms, cut_short}, {0ms, "data: \"" + std::string(SseParser::kMaxEvent + 10, 'x')}};
  oversized.hang = true;
  // 300,000 levels (600 KB, well inside the event bound): skipped like any event that is not JSON.
  const std::string bomb = testsupport::nested_arrays(300000);
  fake::Reply too_deep;
  // The nested error is skipped and not reported, so the case ends as an answer that stopped too
  // early, not as an API error.
  too_deep.body = cut_short + (openai() ? "data: {\"error\":" + bomb + "}\n\n"
                                        : "data: {\"type\":\"error\",\"error\":" + bomb + "}\n\n");
  fake::Reply refused;
  // Blank text counts as no text: the call fails with Refused although both blank pieces were
  // already passed on as deltas. With real text, as in the next reply, a refusal is a success.
  refused.body = stream_of({"  ", "\n"}, "refusal");
  fake::Reply refused_with_text;
  refused_with_text.body = stream_of({"I can't help with that."}, "refusal");

  struct Case {
    const char* what;
    fake::Reply reply;
    std::optional<AiError> error;
    std::string deltas;  // what reached the page either way
  } cases[] = {
      {"error event mid-stream", with_error, AiError::api("model crashed", 0), "part one"},
      {"2xx that is not an event stream", not_a_stream, AiError::api("The service did not answer with an event stream.", 200), ""},
      {"stream ends before the service is done", truncated, AiError::network("the answer ended before it was complete"), "part one"},
      {"malformed events are skipped", noisy, std::nullopt, "part one part two"},
      {"an error event nested too deep", too_deep, AiError::network("the answer ended before it was complete"), "part one"},
      {"an event too large to hold", oversized, AiError::network("the answer held an event too large to read"), "part one"},
      {"refusal without text", refused, AiError::of(K::Refused), "  \n"},
      {"refusal with text", refused_with_text, std::nullopt, "I can't help with that."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Three copies, so a retry would get an answer and show up in the request count below.
    service.script({c.reply, c.reply, c.reply});
    deltas.clear();
    usage.clear();
    auto out = run();
    if (c.error) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), *c.error) << text(out.error());
      // A failed call writes no usage row, even when part of the answer had arrived.
      EXPECT_TRUE(usage.empty());
    } else {
      ASSERT_TRUE(out) << text(out.error());
      EXPECT_EQ(out->text, c.deltas);
      EXPECT_EQ(usage.size(), 1u);
    }
    EXPECT_EQ(joined(), c.deltas);
    EXPECT_EQ(service.seen().size(), 1u);
  }
  // A connection that breaks mid-stream is a network error of this one attempt.
  service.script({broken, broken, broken});
  deltas.clear();
  auto out = run();
  ASSERT_FALSE(out);
  // Just the kind and the delivered text are compared here, not the message.
  EXPECT_EQ(out.error().kind, K::Network);
  EXPECT_EQ(joined(), "part one");
  EXPECT_EQ(service.seen().size(), 1u);
  if (!openai()) {
    // A refusal stream carries its stop reason in the reply.
    service.script({refused_with_text});
    auto ok = run();
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->stop_reason, "refusal");
  }
}

TEST_P(Stream, TimeLimitCoversTheHeadAndEachChunkButNotTheWhole) {
  config.time_limit = 300ms;
  const std::string body = stream_of({"a", "b", "c", "d", "e", "f"});
  fake::Reply slow_head;
  slow_head.head_delay = 2s;
  slow_head.body = body;
  fake::Reply gap;
  // Sends half of the answer and then stays silent with the connection open. The head arrived in
  // time, so it is the wait for the next chunk that must run out.
  gap.steps = {{0ms, body.substr(0, body.size() / 2)}};
  gap.hang = true;
  fake::Reply steady;
  // Each piece comes 100 ms after the one before, well inside the limit of 300 ms, while the
  // stream as a whole takes longer than the limit.
  steady.steps = fake::chunked(body, {body.size() / 8 + 1}, 100ms);  // about 900 ms in all
  struct Case {
    const char* what;
    fake::Reply reply;
    bool ok;
  } cases[] = {{"no head in time", slow_head, false}, {"a gap mid-stream", gap, false}, {"slow but steady", steady, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service.script({c.reply, c.reply});
    auto t0 = Clock::now();
    auto out = run();
    auto took = Clock::now() - t0;
    if (c.ok) {
      ASSERT_TRUE(out) << text(out.error());
      EXPECT_EQ(out->text, "abcdef");
      // Twice the limit, so a limit on the whole request would have ended this one before its last
      // piece.
      EXPECT_GE(took, 600ms);
    } else {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), AiError::of(K::Timeout));
      // Less than the 2 s of the slow head and the 10 s of the held connection, so it was the
      // client that ended the wait, not the service.
      EXPECT_LT(took, 1s);
    }
    EXPECT_EQ(service.seen().size(), 1u);  // a time-out is never retried
  }
}

TEST_P(Stream, CancelEndsTheRequestWithinASecondWhereverItWaits) {
  // The cancel comes about 200 ms after the service has seen the request, so with this unit it
  // falls inside the first retry wait.
  config.wait_unit = 1000ms;  // a retry wait of 2 s
  const std::string body = stream_of({"first", "second"});
  fake::Reply hang_mid;
  hang_mid.steps = {{0ms, body.substr(0, body.find("second"))}};
  hang_mid.hang = true;
  fake::Reply hang_head;
  hang_head.head_delay = 5s;
  fake::Reply error_500;
  error_500.status = 500;
  error_500.content_type = "text/plain";
  error_500.body = "boom";
  struct Case {
    const char* what;
    fake::Reply reply;
    std::size_t attempts;
  } cases[] = {{"mid-stream", hang_mid, 1}, {"waiting for the head", hang_head, 1}, {"during a retry wait", error_500, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service.script({c.reply, c.reply});
    // Lets the thread leave its loop if run() returns before a request was seen; without it join()
    // would wait for ever.
    std::atomic<bool> stop_watch{false};
    // Written by the canceller and read after join(), which is what makes the plain variable fit
    // for use by two threads.
    Clock::time_point cancelled_at{};
    std::thread canceller([&] {
      // Cancel once the request is registered and has been seen by the service.
      while (!stop_watch && (requests.size() == 0 || service.seen().empty())) std::this_thread::sleep_for(5ms);
      // Gives the call time to get to the place where the case wants it to wait: the open stream,
      // the late head or the pause before a retry.
      std::this_thread::sleep_for(200ms);
      cancelled_at = Clock::now();
      requests.cancel("req-1");
    });
    auto out = run();
    // Taken before join(), so the time the thread needs to finish is not counted.
    auto ended = Clock::now();
    stop_watch = true;
    // Has to come before the first ASSERT, which returns from the test on failure: destroying a
    // thread that was not joined ends the program.
    canceller.join();
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), AiError::of(K::Cancelled));
    EXPECT_EQ(text(out.error()), "Cancelled.");
    EXPECT_LT(ended - cancelled_at, 1s);
    // One attempt in each case. For the status 500 this shows that the cancelled wait was not
    // followed by a second request, though a second reply was ready.
    EXPECT_EQ(service.seen().size(), c.attempts);
    EXPECT_EQ(requests.size(), 0u);
    EXPECT_TRUE(usage.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, Stream,
                         ::testing::Values(Param{Dialect::Anthropic, loopback::Server::Kind::Https},
                                           Param{Dialect::OpenAi, loopback::Server::Kind::Https},
                                           Param{Dialect::Anthropic, loopback::Server::Kind::Http},
                                           Param{Dialect::OpenAi, loopback::Server::Kind::Http}),
                         [](const auto& info) {
                           // The names must differ from each other and hold nothing but letters,
                           // digits and underscores, as GoogleTest requires; an example is
                           // AnthropicHttps.
                           return std::string(info.param.dialect == Dialect::OpenAi ? "OpenAi" : "Anthropic") +
                                  (info.param.kind == loopback::Server::Kind::Https ? "Https" : "Http");
                         });

}  // namespace

namespace {

TEST(StreamBeforeSending, ModelAndKeyAreCheckedFirstAndNothingIsSent) {
  fake::Service service(loopback::Server::Kind::Http);
  auto client = http::Client::create().value();
  using Lookup = util::Result<std::optional<std::string>>;
  struct Case {
    const char* what;
    std::string provider;
    std::string model;  // for the tier asked
    Lookup key;
    // The rows show the order of the checks. A blank model name fails before the key is asked for;
    // the key is then looked up and checked for line breaks, which would end its header line
    // early; the workspace id is checked with a good key in hand.
    AiError want;
    bool key_asked;
    // The default has blanks around it and is used by the other rows; a line break inside it is
    // what the last row reports.
    std::string workspace = " ws ";
  } cases[] = {
      {"blank model", "anthropic", " \t ", std::optional<std::string>("sk"), AiError::other("No model name is set for this provider. Add one in Settings."), false},
      {"blank openai model", "openai", "", std::optional<std::string>("sk"), AiError::other("No model name is set for this provider. Add one in Settings."), false},
      {"no key", "anthropic", "m", std::optional<std::string>(), AiError::of(K::NoKey), true},
      {"provider in other case", "OpenAI", "m", std::optional<std::string>(), AiError::of(K::NoKey), true},
      {"key store failed", "anthropic", "m", util::fail("store locked"), AiError::other("store locked"), true},
      {"key with a line feed", "anthropic", "m", std::optional<std::string>("sk-1\nx-evil: 1"), AiError::of(K::Auth), true},
      {"key with a carriage return", "openai", "m", std::optional<std::string>("sk-1\r"), AiError::of(K::Auth), true},
      {"workspace id with a line break", "anthropic", "m", std::optional<std::string>("sk"),
       AiError::other("The Anthropic workspace id in Settings holds a line break."), true, " ws\nx-evil: 1 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s;
    s.provider = c.provider;
    // Set for both providers, so the model check does not depend on how a row's provider name is
    // read, as with "OpenAI".
    s.deep_model = s.openai_deep_model = c.model;
    s.openai_base_url = service.origin();
    s.anthropic_workspace_id = c.workspace;
    Config config;
    config.anthropic_origin = service.origin();
    AiRequest r;
    r.request_id = "x";
    r.tier = "deep";
    r.messages = json::array();
    Requests requests;
    std::vector<std::string> asked;
    bool delta = false, used = false;
    auto out = stream(
        client, s, r,
        [&](const std::string& p) {
          asked.push_back(p);
          return c.key;
        },
        requests, [&](const AiDelta&) { delta = true; }, [&](const UsageRecord&) { used = true; }, config);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.want) << text(out.error());
    EXPECT_EQ(!asked.empty(), c.key_asked);
    if (!asked.empty()) {
      // The lookup gets the provider exactly as the settings spell it, including its case.
      EXPECT_EQ(asked[0], c.provider);
    }
    EXPECT_FALSE(delta || used);
  }
  // Looked at after all the rows. The service has no script and would still record any request
  // that reached it.
  EXPECT_TRUE(service.seen().empty());
}

TEST(StreamNetwork, AFailureToConnectIsRetriedTwiceThenReported) {
  auto client = http::Client::create().value();
  struct Case {
    // The base URL matters to the openai rows alone; the anthropic row uses the origin set in
    // config below. A blank URL is expected to fail like a refused connection, with the same
    // waits.
    std::string provider, base_url;
  } cases[] = {{"anthropic", ""}, {"openai", "http://127.0.0.1:1/v1"}, {"openai", "  "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider + " '" + c.base_url + "'");
    Settings s;
    s.provider = c.provider;
    s.openai_fast_model = "g";
    s.openai_base_url = c.base_url;
    Config config;
    config.anthropic_origin = "http://127.0.0.1:1";
    config.wait_unit = 20ms;
    AiRequest r;
    r.request_id = "n";
    r.tier = "fast";
    r.messages = json::array();
    Requests requests;
    auto t0 = Clock::now();
    auto out = stream(
        client, s, r, [](const std::string&) { return util::Result<std::optional<std::string>>(std::string("k")); },
        requests, nullptr, nullptr, config);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, K::Network);
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // tests the prefix.
    EXPECT_EQ(text(out.error()).rfind("Network error: ", 0), 0u);
    EXPECT_GT(out.error().message.size(), 5u) << text(out.error());
    // With no service to count requests, the time stands in for the number of attempts: two waits
    // make 6 units, or 120 ms.
    EXPECT_GE(Clock::now() - t0, 6 * config.wait_unit);  // waits of 2 and 4 units
  }
}

TEST(StreamUsage, ModelFallsBackToTheConfiguredNameAndPurposeDefaultsToChat) {
  fake::Service service(loopback::Server::Kind::Http);
  auto client = http::Client::create().value();
  Settings s;
  s.fast_model = "  claude-configured\t";
  Config config;
  config.anthropic_origin = service.origin();
  // No message_start, so the service never names the model.
  fake::Reply reply;
  // Stops after message_delta, with no message_stop. The stop reason is enough for the answer to
  // count as complete.
  reply.body =
      "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"ok\"}}\n\n"
      "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"},\"usage\":{\"output_tokens\":2}}\n\n";
  for (auto purpose : {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("summary")}) {
    service.script({reply});
    AiRequest r;
    r.request_id = "u";
    r.tier = "fast";
    r.messages = json::array();
    r.purpose = purpose;
    Requests requests;
    std::vector<UsageRecord> rows;
    // The delta callback is null although a text piece arrives, so stream() has to cope without
    // one.
    auto out = stream(
        client, s, r, [](const std::string&) { return util::Result<std::optional<std::string>>(std::string("k")); },
        requests, nullptr, [&](const UsageRecord& u) { rows.push_back(u); }, config);
    ASSERT_TRUE(out) << text(out.error());
    EXPECT_EQ(out->model, "claude-configured");
    // Input tokens are 0 because they would have come with message_start. "chat" replaces a
    // missing purpose only: an empty one is kept, as value_or returns the empty string for it.
    EXPECT_EQ(rows, (std::vector<UsageRecord>{{"claude-configured", 0, 2, purpose.value_or("chat")}}));
  }
}

TEST(StreamImages, TheImageThenTheListGoIntoTheLastUserMessage) {
  fake::Service service(loopback::Server::Kind::Http);
  auto client = http::Client::create().value();
  Settings s;
  s.provider = "openai";
  s.openai_fast_model = "g";
  s.openai_base_url = service.origin();
  fake::Reply reply;
  reply.body = fake::openai_stream({"seen"});
  service.script({reply});
  AiRequest r;
  r.request_id = "i";
  r.tier = "fast";
  r.messages = json::parse(R"([{"role":"user","content":"What is this?"}])");
  // The strings appear unchanged after "base64," in the data URLs below, so the caller has to
  // supply them already encoded.
  r.image_jpeg = "SHOT";
  r.images = std::vector<std::string>{"ONE", "TWO"};
  Requests requests;
  // Both callbacks are null and the config is left to its default, which works here because the
  // openai base URL comes from the settings.
  auto out = stream(
      client, s, r, [](const std::string&) { return util::Result<std::optional<std::string>>(std::string("k")); }, requests,
      nullptr, nullptr);
  ASSERT_TRUE(out) << text(out.error());
  auto seen = service.seen();
  ASSERT_EQ(seen.size(), 1u);
  auto content = json::parse(seen[0].body)["messages"][0]["content"];
  // The plain text content has become a list: the text first, then SHOT, ONE and TWO.
  ASSERT_EQ(content.size(), 4u);
  EXPECT_EQ(content[0]["text"], "What is this?");
  EXPECT_EQ(content[1]["image_url"]["url"], "data:image/jpeg;base64,SHOT");
  EXPECT_EQ(content[3]["image_url"]["url"], "data:image/jpeg;base64,TWO");
}

TEST(Requests, SameIdReplacesAndEitherEndRemoves) {
  Requests reg;
  // The returned flag can still be read after the second add has taken its place in the registry,
  // but cancel("a") no longer reaches it. An unknown id is ignored.
  auto first = reg.add("a");
  auto second = reg.add("a");
  auto other = reg.add("b");
  EXPECT_EQ(reg.size(), 2u);
  reg.cancel("a");
  reg.cancel("unknown");
  EXPECT_FALSE(first->load());
  EXPECT_TRUE(second->load());
  EXPECT_FALSE(other->load());
  reg.remove("a");  // whichever request ends first takes the entry
  EXPECT_EQ(reg.size(), 1u);
  // Removing an id that is already gone changes nothing, so two requests that shared an id can
  // both clean up when they end.
  reg.remove("a");
  EXPECT_EQ(reg.size(), 1u);
}

TEST(TimeLimit, HeldToTenToSixHundredSeconds) {
  // Values outside the range move to its nearest end: 0 and 5 become 10, and 3600 becomes 600. The
  // ends themselves are kept.
  for (auto [secs, want] : {std::pair{0u, 10}, {5u, 10}, {10u, 10}, {60u, 60}, {600u, 600}, {3600u, 600}}) {
    Settings s;
    s.request_timeout_secs = secs;
    EXPECT_EQ(time_limit(s), std::chrono::seconds(want)) << secs;
  }
}

}  // namespace
