// The model commands through the command table and through the headless test host, with the
// model host on loopback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "diag/diag.hpp"
#include "digest.hpp"
#include "http/loopback.hpp"
#include "lib/core.hpp"
#include "support/host.hpp"
#include "support/core.hpp"
#include "support/outbox.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using transcribetest::sha256;
using util::json;

namespace {

// Byte i is (i * 7 + 3) mod 256, so the bytes start 3, 10, 17. The same size gives the same bytes
// on every run, and a test can work out the digest of what the host serves.
std::string payload(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 7 + 3) & 0xff);
  return s;
}

// A model host serving one small file as every model, and 404 for "medium".
struct FakeModelHost {
  loopback::Server server{loopback::Server::Kind::Http};
  // 1,200,000 bytes pass the one-megabyte reporting step once, so a whole download gives two
  // progress events: one on the way and the closing one.
  std::string body = payload(1200000);
  FakeModelHost() {
    // The captured group is the model name. Letters and dots match, so "base.en" and "medium" both
    // land here, and the handler reads body when the request comes.
    server.routes().Get(R"(/repo/resolve/main/ggml-([a-z.]+)\.bin)", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.matches[1] == "medium") {
        res.status = 404;
        return;
      }
      res.set_content(body, "application/octet-stream");
    });
    server.start();
  }
  std::string base() const { return server.origin() + "/repo"; }
};

struct Core : testsupport::Core {
  std::vector<json> progress(const std::string& window) const { return events("model:progress", window); }
};

// The flags keep the order of the list, so comparing the whole vector checks both which models are
// installed and where they stand.
std::vector<bool> installed(const json& list) {
  std::vector<bool> flags;
  for (const auto& m : list) flags.push_back(m["installed"].get<bool>());
  return flags;
}

}  // namespace

TEST(ModelCommands, ListDownloadDeleteRoundTrip) {
  FakeModelHost host;
  Core c;
  c.state->services.models.base = host.base();
  // The served bytes are not the catalogue's file, so their digest has to be registered before the
  // download. Without it the checksum test would refuse them, as it does for "small" in the next
  // test.
  c.state->services.models.digests["base.en"] = sha256(host.body);

  json fresh = c.call("model_list");
  ASSERT_TRUE(fresh["ok"].get<bool>()) << fresh;
  ASSERT_EQ(fresh["value"].size(), 6u);
  EXPECT_EQ(fresh["value"][1], (json{{"name", "base.en"}, {"size_mb", 142}, {"installed", false}}));
  EXPECT_EQ(installed(fresh["value"]), std::vector<bool>(6, false));

  json got = c.call("model_download", {{"name", "base.en"}});
  ASSERT_TRUE(got["ok"].get<bool>()) << got;
  EXPECT_TRUE(got["value"].is_null());
  for (const std::string window : {"main", "assistant"}) {
    auto events = c.progress(window);
    ASSERT_EQ(events.size(), 2u) << window;
    // How much has arrived at the first report depends on the sizes the connection delivers, so
    // received is compared with itself; only the name, the total and the set of keys are really
    // checked.
    EXPECT_EQ(events[0], (json{{"name", "base.en"}, {"received", events[0]["received"]}, {"total", 1200000}}));
    EXPECT_EQ(events[1], (json{{"name", "base.en"}, {"received", 1200000}, {"total", 1200000}}));
  }
  fs::path file = c.state->data_dir / "models" / "ggml-base.en.bin";
  EXPECT_EQ(testsupport::read_file(file), host.body);
  EXPECT_EQ(installed(c.call("model_list")["value"]), (std::vector<bool>{false, true, false, false, false, false}));

  EXPECT_TRUE(c.call("model_delete", {{"name", "base.en"}})["ok"].get<bool>());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(installed(c.call("model_list")["value"]), std::vector<bool>(6, false));
  EXPECT_TRUE(c.call("model_delete", {{"name", "base.en"}})["ok"].get<bool>());  // nothing left to remove
}

TEST(ModelCommands, FailuresReachThePageAsTheirTexts) {
  FakeModelHost host;
  Core c;
  c.state->services.models.base = host.base();
  struct Case {
    std::string command, name, error;
  };
  // Each case stops at a different point: "medium" at the status, "small" at the checksum because
  // no digest was registered for it, and "Small" and "tiny" at the name lookup, which wants an
  // exact match.
  std::vector<Case> cases = {
      {"model_download", "medium", "Download failed: HTTP 404 Not Found"},
      {"model_download", "small", "The downloaded speech model did not match its checksum, so it was deleted. Try again."},
      {"model_download", "Small", "Unknown speech model: Small"},
      {"model_delete", "tiny", "Unknown speech model: tiny"},
  };
  for (const auto& k : cases) {
    json r = c.call(k.command, {{"name", k.name}});
    ASSERT_FALSE(r["ok"].get<bool>()) << k.command << " " << k.name;
    EXPECT_EQ(r["error"], k.error);
  }
  EXPECT_EQ(installed(c.call("model_list")["value"]), std::vector<bool>(6, false));
  EXPECT_FALSE(fs::exists(c.state->data_dir / "models" / "ggml-small.part"));
}

TEST(ModelCommands, TestHostDownloadsFromTheSourceItIsGiven) {
  FakeModelHost host;
  testsupport::TempDir data;
  testsupport::HostProcess proc(std::getenv("TOLVIK_TEST_HOST"), data.path());
  // The host is a process of its own, so its model source is set by a command instead of through
  // the state. The size given here replaces the catalogue's 75 MB, which the list below shows as
  // 1.
  json set = proc.invoke("test_model_source", {{"base", host.base()},
                                               {"digests", {{"tiny.en", sha256(host.body)}}},
                                               {"sizes", {{"tiny.en", 1}}}});
  ASSERT_TRUE(set["ok"].get<bool>()) << set;
  json got = proc.invoke("model_download", {{"name", "tiny.en"}}, "main", std::chrono::seconds(30));
  ASSERT_TRUE(got["ok"].get<bool>()) << got;
  json list = proc.invoke("model_list", json::object());
  EXPECT_EQ(list["value"][0], (json{{"name", "tiny.en"}, {"size_mb", 1}, {"installed", true}}));
  // Without digests only the catalogue's own files would pass.
  ASSERT_TRUE(proc.invoke("test_model_source", {{"base", host.base()}})["ok"].get<bool>());
  json other = proc.invoke("model_download", {{"name", "base"}}, "main", std::chrono::seconds(30));
  EXPECT_EQ(other["error"], "The downloaded speech model did not match its checksum, so it was deleted. Try again.");

  auto lines = proc.finish();
  ASSERT_EQ(proc.exit_code(), 0);
  // Payload keys arrive in field order.
  bool closing = false;
  // The raw line is searched as text, so the key order and the absence of spaces count as well as
  // the values.
  for (const auto& l : lines)
    if (l.find(R"("payload":{"name":"tiny.en","received":1200000,"total":1200000})") != std::string::npos) closing = true;
  EXPECT_TRUE(closing);
  // The host keeps its data in a subfolder of the folder it was given, unlike the in-process
  // tests, where models lies directly under data_dir.
  EXPECT_TRUE(fs::exists(data / "com.tolvik.app" / "models" / "ggml-tiny.en.bin"));
}
