/*
 * Runs the HTTP client against a loopback server in the same process, over plain HTTP and over
 * HTTPS. A test registers its routes, starts the server, builds a client that accepts the server's
 * certificate authority, and sends requests through run, which gathers the callbacks' data into a
 * Collected. The outcome tells how the transfer ended, while elapsed times show that waits were
 * cut short. The last test turns to requests that must fail before they reach a handler.
 */
#include "http/client.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "http/loopback.hpp"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using End = http::Outcome::End;

namespace {

// What the callbacks of one transfer delivered. `heads` counts the calls, so a test can tell one
// reported head from several, and `chunks` keeps the pieces apart to show that the body was
// streamed.
struct Collected {
  http::Head head;
  int heads = 0;
  std::vector<std::string> chunks;
  std::string body() const {
    std::string all;
    for (auto& c : chunks) all += c;
    return all;
  }
};

// Both callbacks return true to let the transfer go on; returning false would end it as Stopped.
http::Outcome run(const http::Client& client, const http::Request& req, Collected& got,
                  const std::atomic<bool>& cancel) {
  return client.send(
      req, cancel,
      [&](const http::Head& h) {
        got.head = h;
        ++got.heads;
        return true;
      },
      [&](std::string_view piece) {
        // The piece is a view, so its bytes are copied to outlast the callback.
        got.chunks.emplace_back(piece);
        return true;
      });
}

// For transfers that run to their own end: the flag is never set.
http::Outcome run(const http::Client& client, const http::Request& req, Collected& got) {
  std::atomic<bool> cancel{false};
  return run(client, req, got, cancel);
}

http::Client client_for(const loopback::Server& s) {
  http::ClientOptions o;
  o.ca_file = s.ca_file();
  return http::Client::create(o).value();
}

// Every test gets a fresh server of the kind given by the parameter. Routes are added before
// start(), and origin() supplies the matching scheme and port.
class HttpClient : public ::testing::TestWithParam<loopback::Server::Kind> {
 protected:
  loopback::Server server{GetParam()};
};

TEST_P(HttpClient, StreamsBodyPiecesInOrderAndSendsTheRequestAsGiven) {
  std::string seen_ua, seen_ct, seen_body, seen_method, seen_x;
  server.routes().Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    seen_method = req.method;
    seen_ua = req.get_header_value("User-Agent");
    seen_ct = req.get_header_value("content-type");
    seen_x = req.get_header_value("x-empty");
    seen_body = req.body;
    res.set_header("X-Reply", "yes");
    res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
      for (const char* piece : {"first,", "second,", "third"}) {
        sink.write(piece, std::strlen(piece));
        // The pauses keep the three writes from arriving as one piece, which the chunk count below
        // depends on.
        server.pause(30ms);
      }
      sink.done();
      return true;
    });
  });
  server.start();
  auto client = client_for(server);
  http::Request req;
  req.method = "POST";
  req.url = server.origin() + "/echo";
  req.headers = {{"content-type", "application/json"}, {"x-empty", ""}};
  req.body = std::string(200000, 'b');  // large enough that libcurl would otherwise ask to continue
  Collected got;
  auto start = Clock::now();
  auto out = run(client, req, got);
  // The pauses take about 90 ms in all. libcurl by default waits up to one second for a "100
  // Continue" answer, so a total below that shows the large body was sent without asking.
  EXPECT_LT(Clock::now() - start, 1s);
  ASSERT_EQ(out.end, End::Complete) << out.error;
  EXPECT_TRUE(out.got_head);
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(got.heads, 1);
  // The server set "X-Reply", so this also checks that header names are found whatever their case.
  EXPECT_EQ(got.head.header("x-reply").value_or(""), "yes");
  EXPECT_EQ(got.body(), "first,second,third");
  // At least three and not exactly three, since the transport may split a write further.
  EXPECT_GE(got.chunks.size(), 3u);
  EXPECT_EQ(seen_method, "POST");
  // The request sets no User-Agent, so this is the client's own default.
  EXPECT_EQ(seen_ua, "tolvik/1.0.3");
  EXPECT_EQ(seen_ct, "application/json");
  EXPECT_EQ(seen_body, req.body);
}

// Covers the two places where a transfer can hang: before any response head, and in the middle of
// a body whose first byte has arrived.
TEST_P(HttpClient, CancelEndsAWaitForTheServerPromptly) {
  server.routes().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    server.pause(10s);
    res.set_content("late", "text/plain");
  });
  server.routes().Get("/stall-body", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
      sink.write("a", 1);
      server.pause(10s);
      sink.done();
      return true;
    });
  });
  server.start();
  auto client = client_for(server);
  for (const char* path : {"/stall", "/stall-body"}) {
    SCOPED_TRACE(path);
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
      std::this_thread::sleep_for(300ms);
      cancel = true;
    });
    http::Request req;
    req.url = server.origin() + path;
    Collected got;
    auto t0 = Clock::now();
    auto out = run(client, req, got, cancel);
    auto took = Clock::now() - t0;
    // The thread writes to a flag local to this pass of the loop, so it must be joined before the
    // pass ends.
    canceller.join();
    EXPECT_EQ(out.end, End::Cancelled);
    EXPECT_GE(took, 300ms);
    // The flag is set after 300 ms, which leaves the client 300 ms more to notice it, far less
    // than the server's 10 s stall.
    EXPECT_LT(took, 600ms);
  }
}

TEST_P(HttpClient, IdleLimitCountsFromTheSendThenAfreshForEachChunk) {
  // Chunks every 60 ms for 600 ms in all: never idle for 200 ms, yet longer than it.
  server.routes().Get("/steady", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
      for (int i = 0; i < 10; ++i) {
        sink.write("x", 1);
        server.pause(60ms);
      }
      sink.done();
      return true;
    });
  });
  server.routes().Get("/no-head", [&](const httplib::Request&, httplib::Response& res) {
    server.pause(5s);
    res.set_content("late", "text/plain");
  });
  server.routes().Get("/gap", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
      sink.write("x", 1);
      server.pause(5s);
      sink.done();
      return true;
    });
  });
  server.start();
  auto client = client_for(server);
  http::Request req;
  req.idle_timeout = 200ms;

  // An overall limit of 0 ms means none. /steady takes about 600 ms with gaps of 60 ms, so the 200
  // ms idle limit lets it complete, while an overall limit of 250 ms cuts it off although it is
  // never idle. /no-head runs out before a head arrives, and /gap after the head and one chunk.
  struct Case {
    const char* path;
    std::chrono::milliseconds overall;
    End end;
    bool got_head;
  } cases[] = {
      {"/steady", 0ms, End::Complete, true},
      {"/steady", 250ms, End::TimedOut, true},
      {"/no-head", 0ms, End::TimedOut, false},
      {"/gap", 0ms, End::TimedOut, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " overall " + std::to_string(c.overall.count()));
    req.url = server.origin() + c.path;
    req.timeout = c.overall;
    Collected got;
    auto t0 = Clock::now();
    auto out = run(client, req, got);
    EXPECT_EQ(out.end, c.end);
    EXPECT_EQ(out.got_head, c.got_head);
    // Longer than the 600 ms of /steady but well short of the 5 s stalls, so a limit that did not
    // fire would show.
    EXPECT_LT(Clock::now() - t0, 1500ms);
    if (c.end == End::Complete) {
      EXPECT_EQ(got.body(), std::string(10, 'x'));
    }
  }
}

TEST_P(HttpClient, RedirectsAreFollowedOnlyWhenAsked) {
  server.routes().Get("/from", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/to"); });
  server.routes().Get("/to", [](const httplib::Request&, httplib::Response& res) { res.set_content("arrived", "text/plain"); });
  server.start();
  auto client = client_for(server);
  http::Request req;
  req.url = server.origin() + "/from";
  for (bool follow : {false, true}) {
    req.follow_redirects = follow;
    Collected got;
    auto out = run(client, req, got);
    ASSERT_EQ(out.end, End::Complete) << out.error;
    // One head even when the redirect is followed: the 302 in between is not reported to the
    // callback.
    EXPECT_EQ(got.heads, 1);
    EXPECT_EQ(out.status, follow ? 200 : 302);
    if (follow) {
      EXPECT_EQ(got.body(), "arrived");
    } else {
      EXPECT_TRUE(got.head.header("location").has_value());
    }
  }
}

TEST_P(HttpClient, ACallbackCanStopTheTransfer) {
  server.routes().Get("/long", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
      for (int i = 0; i < 50 && !server.stopping(); ++i) {
        // A failed write means the client has gone, and leaving the loop then frees the handler
        // early.
        if (!sink.write("chunk", 5)) break;
        server.pause(20ms);
      }
      sink.done();
      return true;
    });
  });
  server.start();
  auto client = client_for(server);
  http::Request req;
  req.url = server.origin() + "/long";
  std::atomic<bool> cancel{false};
  int pieces = 0;
  auto t0 = Clock::now();
  // The first piece gives 1 < 2 and goes on, the second gives 2 < 2 and stops. All 50 chunks would
  // take about a second, so ending within 500 ms shows that the rest was not awaited. Either
  // callback may be null.
  auto out = client.send(req, cancel, nullptr, [&](std::string_view) { return ++pieces < 2; });
  EXPECT_EQ(out.end, End::Stopped);
  EXPECT_EQ(pieces, 2);
  EXPECT_LT(Clock::now() - t0, 500ms);

  auto at_head = client.send(req, cancel, [](const http::Head&) { return false; }, nullptr);
  EXPECT_EQ(at_head.end, End::Stopped);
  // The head counts as received even though its callback refused to go on.
  EXPECT_TRUE(at_head.got_head);
}

TEST_P(HttpClient, CopiesFromManyThreadsShareOneConnectionPool) {
  std::mutex m;
  // The client's port as the server sees it identifies a connection: one port for several requests
  // means the connection was reused.
  std::set<int> ports;
  server.routes().Get("/who", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(m);
      ports.insert(req.remote_port);
    }
    res.set_content("ok", "text/plain");
  });
  server.start();
  const auto client = client_for(server);
  http::Request req;
  req.url = server.origin() + "/who";
  // One after another through different copies: the second reuses the first's connection.
  for (int i = 0; i < 3; ++i) {
    // The copy is destroyed at the end of each pass, so the connection can be reused only if it
    // belongs to something the copies share.
    http::Client copy = client;
    Collected got;
    ASSERT_EQ(run(copy, req, got).end, End::Complete);
  }
  EXPECT_EQ(ports.size(), 1u);

  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  // Each thread captures its own copy of the client, while the request is shared and only read. 8
  // threads with 5 requests each make the 40 expected below.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, copy = client] {
      for (int j = 0; j < 5; ++j) {
        Collected got;
        if (run(copy, req, got).end == End::Complete && got.body() == "ok") ++ok;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 40);
}

// The names end in Http or Https, so a failure tells at once which transport it concerns.
INSTANTIATE_TEST_SUITE_P(Both, HttpClient,
                         ::testing::Values(loopback::Server::Kind::Http, loopback::Server::Kind::Https),
                         [](const auto& info) { return info.param == loopback::Server::Kind::Http ? "Http" : "Https"; });

TEST(HttpClientRefusals, BadInputAndUntrustedPeersNeverGetARequestThrough) {
  loopback::Server server(loopback::Server::Kind::Https);
  // Counts requests that reached the handler, which runs on the server's threads, hence the
  // atomic.
  std::atomic<int> hits{0};
  server.routes().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("ok", "text/plain");
  });
  server.start();
  auto trusting = client_for(server);
  auto plain = http::Client::create().value();  // system authorities only

  struct Case {
    const char* what;
    const http::Client* client;
    http::Request req;
  };
  // The address is one that works, so the header alone can be the reason for the failure.
  auto with_header = [&](std::string name, std::string value) {
    http::Request r;
    r.url = server.origin() + "/";
    r.headers = {{std::move(name), std::move(value)}};
    return r;
  };
  http::Request untrusted;
  untrusted.url = server.origin() + "/";
  http::Request file;
  file.url = "file:///etc/hostname";
  http::Request refused;
  refused.url = "http://127.0.0.1:1/";
  http::Request garbage;
  garbage.url = "not a url";
  Case cases[] = {
      {"line feed in a value", &trusting, with_header("x-api-key", "abc\nx-evil: 1")},
      {"carriage return in a value", &trusting, with_header("x-api-key", "abc\r")},
      {"line break in a name", &trusting, with_header("x\r\nevil", "1")},
      {"colon in a name", &trusting, with_header("x:y", "1")},
      {"certificate from an unknown authority", &plain, untrusted},
      {"a file address", &trusting, file},
      {"nobody listening", &trusting, refused},
      {"not an address", &trusting, garbage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Collected got;
    auto out = run(*c.client, c.req, got);
    EXPECT_EQ(out.end, End::Failed);
    EXPECT_FALSE(out.error.empty());
    // A failure must come before any response: no head is reported, and the hit count after the
    // loop confirms that no row got through to the server's handler.
    EXPECT_EQ(got.heads, 0);
  }
  EXPECT_EQ(hits.load(), 0);
}

}  // namespace
