// Model downloads from a loopback HTTPS model host with a test authority.
#include "transcribe/download.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "digest.hpp"
#include "http/loopback.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::mode_of;
using transcribe::ModelProgress;
using transcribetest::sha256;

namespace {

// The i / 7 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256 is 36.
// A block that is lost, doubled or written in the wrong place therefore shows when the file is
// compared with the body.
std::string payload(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 131 + i / 7) & 0xff);
  return s;
}

// The file's path on the model host for a model name.
std::string route(const std::string& name) { return "/repo/resolve/main/ggml-" + name + ".bin"; }

// Fixture for one model host and one data folder. A test adds its routes, calls start(), sets the
// digests or limits it needs in source, and then calls download(), which collects the progress
// reports in events.
struct ModelHost : ::testing::Test {
  loopback::Server server{loopback::Server::Kind::Https};
  testsupport::TempDir data;
  // Shared by the downloads of one test, so that a second one can see that the first is still
  // running.
  transcribe::Downloads running;
  transcribe::ModelSource source;
  // Guards events while downloads run, since one test calls download() from two threads.
  std::mutex m;
  std::vector<ModelProgress> events;

  httplib::Server& routes() { return server.routes(); }

  // The base address is taken from the server once it is running, so this has to come before a
  // download.
  void start() {
    server.start();
    source.base = server.origin() + "/repo";
  }

  // Each call makes its own client that trusts the test authority, so parallel downloads share
  // only source, running and the guarded events.
  util::Status download(const std::string& name) {
    http::ClientOptions o;
    o.ca_file = server.ca_file();
    auto client = http::Client::create(o).value();
    return transcribe::model_download(client, data.path(), name, source, running, [&](const ModelProgress& p) {
      std::lock_guard<std::mutex> lock(m);
      events.push_back(p);
    });
  }

  fs::path model_file(const std::string& name) const { return data / "models" / ("ggml-" + name + ".bin"); }
  fs::path part_file(const std::string& name) const { return data / "models" / ("ggml-" + name + ".part"); }

  // Serves `body` with its length announced, in blocks of `block` bytes.
  static void send_with_length(httplib::Response& res, std::string body, std::size_t block) {
    // The provider is called after the route's handler has returned, when its local copy of the
    // body is gone. The shared pointer captured by the provider keeps the bytes alive until the
    // response is finished.
    auto shared = std::make_shared<std::string>(std::move(body));
    res.set_content_provider(shared->size(), "application/octet-stream",
                             [shared, block](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // The last block is cut to what is left, so a body that is no
                               // multiple of the block size is not read past its end.
                               std::size_t n = std::min(block, shared->size() - offset);
                               return sink.write(shared->data() + offset, n);
                             });
  }
};

TEST_F(ModelHost, FollowsTheRedirectStreamsReportsAndInstallsAPrivateFile) {
  std::string body = payload(2500000);
  routes().Get(route("tiny.en"), [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/blobs/tiny"); });
  routes().Get("/blobs/tiny", [&](const httplib::Request&, httplib::Response& res) { send_with_length(res, body, 100000); });
  start();
  source.digests["tiny.en"] = sha256(body);
  // A temporary file left by an earlier attempt, readable by others: replaced and made private.
  fs::create_directories(data / "models");
  testsupport::write_file(part_file("tiny.en"), "stale bytes from an earlier try");
  // With these permissions, a download that kept the old file's mode would fail the 0600 check
  // below.
  fs::permissions(part_file("tiny.en"), fs::perms::all);
  // With no mask, new files get exactly the mode the code asks for, so a private mode cannot come
  // from the environment. The mask belongs to the whole process and is put back before an
  // assertion can leave the test.
  mode_t old_mask = ::umask(0);
  auto r = download("tiny.en");
  ::umask(old_mask);
  ASSERT_TRUE(r) << r.error();

  EXPECT_EQ(testsupport::read_file(model_file("tiny.en")), body);
  EXPECT_FALSE(fs::exists(part_file("tiny.en")));
  EXPECT_EQ(mode_of(model_file("tiny.en")), 0600u);
  // The folder was made above by the test itself, so the download has to set the mode of an
  // existing folder too.
  EXPECT_EQ(mode_of(data / "models"), 0700u);

  // Pieces arrive in whatever sizes the connection gives: one report after each megabyte and
  // more, then the closing one.
  ASSERT_EQ(events.size(), 3u);
  // Received count at the last report. Two steps of more than 1,000,000 fit into 2,500,000, for
  // example 1,100,000 and 2,200,000. The loop leaves out the closing report, whose step may be
  // shorter.
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].name, "tiny.en");
    EXPECT_EQ(events[i].total, 2500000u);
    EXPECT_GT(events[i].received - previous, 1000000u);
    previous = events[i].received;
  }
  EXPECT_EQ(events.back().received, 2500000u);
  EXPECT_EQ(events.back().total, 2500000u);

  // A second download replaces the installed file.
  events.clear();
  ASSERT_TRUE(download("tiny.en"));
  EXPECT_EQ(testsupport::read_file(model_file("tiny.en")), body);
}

TEST_F(ModelHost, WithoutAnAnnouncedLengthTotalIsZeroUntilTheLastReport) {
  std::string body = payload(2300000);
  routes().Get(route("base.en"), [&](const httplib::Request&, httplib::Response& res) {
    // A chunked response carries no length, so the client cannot know the total in advance. The
    // provider runs after the handler returns, but body belongs to the test and outlives the
    // download.
    res.set_chunked_content_provider("application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= body.size()) {
        // Ends the chunked body properly; returning true without it would only have the provider
        // called again.
        sink.done();
        return true;
      }
      return sink.write(body.data() + offset, std::min<std::size_t>(65536, body.size() - offset));
    });
  });
  start();
  source.digests["base.en"] = sha256(body);
  auto r = download("base.en");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(testsupport::read_file(model_file("base.en")), body);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].total, 0u);
  EXPECT_EQ(events[1].total, 0u);
  // The closing report fills in the total from what was received, so a reader of the events ends
  // at 100 percent even when no length was announced.
  EXPECT_EQ(events[2].received, body.size());
  EXPECT_EQ(events[2].total, body.size());
}

TEST_F(ModelHost, ErrorStatusIsReportedBeforeAnyFileIsMade) {
  struct Case {
    int status;
    std::string text;
  };
  std::vector<Case> cases = {{404, "Download failed: HTTP 404 Not Found"},
                             {503, "Download failed: HTTP 503 Service Unavailable"}};
  // One route serves both cases: the handler reads this by reference and the loop sets it before
  // each download.
  int answer = 0;
  routes().Get(route("small.en"), [&](const httplib::Request&, httplib::Response& res) {
    res.status = answer;
    // The error answer has a body, so the checks below also show that it is not saved as a model.
    res.set_content("no such file", "text/plain");
  });
  start();
  for (const auto& c : cases) {
    answer = c.status;
    auto r = download("small.en");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.text);
    EXPECT_FALSE(fs::exists(part_file("small.en")));
    EXPECT_FALSE(fs::exists(model_file("small.en")));
  }
  EXPECT_TRUE(events.empty());
}

TEST_F(ModelHost, BrokenOrWrongBodiesLeaveNothingBehind) {
  std::string body = payload(1500000);
  // Announces the whole length, sends half and closes the connection.
  routes().Get(route("base"), [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "application/octet-stream",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // Half of the body is 750,000 bytes, so fifteen blocks of 50,000 go
                               // out. Returning false then drops the connection with the announced
                               // length unmet.
                               if (offset >= body.size() / 2) return false;
                               return sink.write(body.data() + offset, 50000);
                             });
  });
  // A whole body that is not the catalogue's file.
  routes().Get(route("small"), [&](const httplib::Request&, httplib::Response& res) { send_with_length(res, body, 100000); });
  start();

  auto cut = download("base");
  ASSERT_FALSE(cut);
  // Only the prefix is fixed; the rest of the text describes how the connection broke.
  EXPECT_TRUE(cut.error().starts_with("Download interrupted: ")) << cut.error();
  auto wrong = download("small");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "The downloaded speech model did not match its checksum, so it was deleted. Try again.");
  for (const std::string name : {"base", "small"}) {
    EXPECT_FALSE(fs::exists(part_file(name))) << name;
    EXPECT_FALSE(fs::exists(model_file(name))) << name;
  }
}

TEST_F(ModelHost, AStalledBodyFailsAfterTheIdleLimit) {
  routes().Get(route("medium"), [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
      // Ten bytes go out first, so the status and the start of the body have arrived and it is the
      // wait for further data that runs out.
      if (offset > 0) {
        server.pause(10s);
        return false;
      }
      return sink.write("0123456789", 10);
    });
  });
  start();
  source.idle_limit = 1s;
  auto begun = std::chrono::steady_clock::now();
  auto r = download("medium");
  auto took = std::chrono::steady_clock::now() - begun;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Download interrupted: nothing arrived from the server for 1 s");
  // The server stays silent for 10 s, so ending within 5 s shows that the client gave up by its
  // own limit.
  EXPECT_LT(took, 5s);
  EXPECT_FALSE(fs::exists(part_file("medium")));
}

TEST_F(ModelHost, ASecondDownloadOfTheSameModelIsRefusedWhileTheFirstRuns) {
  std::string body = payload(300000);
  // These put the two threads in order: asked tells the test that the first download has reached
  // the server, and go holds its answer back until the second has been refused.
  std::promise<void> asked, go;
  std::shared_future<void> released = go.get_future().share();
  std::atomic<int> requests{0};
  routes().Get(route("tiny.en"), [&](const httplib::Request&, httplib::Response& res) {
    // Only the first request signals and waits. A promise can be set just once, so the later
    // download in this test must pass straight through.
    if (requests++ == 0) {
      asked.set_value();
      // The limit matters if an assertion ends the test before go is set: the destructor of first
      // waits for its thread, which needs this handler to return.
      released.wait_for(10s);
    }
    send_with_length(res, body, 100000);
  });
  start();
  source.digests["tiny.en"] = sha256(body);
  auto first = std::async(std::launch::async, [&] { return download("tiny.en"); });
  ASSERT_EQ(asked.get_future().wait_for(10s), std::future_status::ready);

  auto second = download("tiny.en");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "The speech model tiny.en is already being downloaded.");
  go.set_value();
  auto done = first.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(testsupport::read_file(model_file("tiny.en")), body);
  // Still one request: the refused call was turned away before it contacted the server.
  EXPECT_EQ(requests.load(), 1);
  // Once the first has ended the model can be downloaded again.
  ASSERT_TRUE(download("tiny.en"));
  EXPECT_EQ(requests.load(), 2);
}

TEST_F(ModelHost, LocalAndConnectionFailures) {
  std::string body = payload(1000);
  routes().Get(route("base"), [&](const httplib::Request&, httplib::Response& res) { send_with_length(res, body, 1000); });
  start();
  source.digests["base"] = sha256(body);

  auto unknown = download("large");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Unknown speech model: large");

  // The final name is taken by a folder: the rename fails with the system's text and the
  // checked temporary file stays.
  fs::create_directories(model_file("base") / "inside");
  auto blocked = download("base");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Is a directory");
  // The digest registered above matched, so the file is complete and only the final step, the
  // rename, failed.
  EXPECT_EQ(testsupport::read_file(part_file("base")), body);

  // No models folder can be made where a file stands.
  testsupport::TempDir other;
  testsupport::write_file(other / "file", "");
  http::ClientOptions o;
  o.ca_file = server.ca_file();
  auto client = http::Client::create(o).value();
  // Called directly because the fixture's download() is tied to its own data folder. The progress
  // callback is left empty, as the call fails before there is anything to report.
  auto no_folder = transcribe::model_download(client, other / "file", "base", source, running, {});
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "Not a directory");

  // Nobody listens at the address.
  source.base = "https://127.0.0.1:1/repo";
  // A different model from the one above, whose temporary file was left in place on purpose; the
  // last check would otherwise find that file.
  auto refused = download("small");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Download failed: ")) << refused.error();
  EXPECT_FALSE(fs::exists(part_file("small")));
}

}  // namespace
