// The whole check against a loopback HTTPS server trusted through its test authority.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "http/loopback.hpp"
#include "update/update.hpp"

using namespace std::chrono_literals;

namespace {

struct Site {
  loopback::Server server{loopback::Server::Kind::Https};
  std::atomic<int> status{200};
  std::string body;
  std::atomic<int> hits{0};
  std::string seen_ua;
  Site() {
    server.routes().Get("/version.json", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      seen_ua = req.get_header_value("User-Agent");
      res.status = status.load();
      res.set_content(body, "application/json");
    });
    server.routes().Get("/slow/version.json", [this](const httplib::Request&, httplib::Response& res) {
      server.pause(5s);
      res.set_content(body, "application/json");
    });
    server.routes().Get("/huge/version.json", [this](const httplib::Request&, httplib::Response& res) {
      std::string big = R"({"version":"9.0.0","url":")" + server.origin() + "/huge/d\",\"pad\":\"" +
                        std::string(2u << 20, 'x') + "\"}";
      res.set_content(big, "application/json");
    });
    // /hop/{n}/version.json moves to /hop/{n-1}/..., and /hop/0 to the notice itself.
    server.routes().Get(R"(/hop/(\d+)/version.json)", [this](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      res.set_redirect(n == 0 ? "/version.json" : "/hop/" + std::to_string(n - 1) + "/version.json", 301);
    });
    server.routes().Get("/to-http/version.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(plain_origin + "/version.json", 302);
    });
    server.start();
  }
  std::string plain_origin;
  http::Client client() const {
    http::ClientOptions o;
    o.ca_file = server.ca_file();
    return http::Client::create(o).value();
  }
};

TEST(UpdateCheck, NewerVersionOnTheVendorSite) {
  Site site;
  site.body = R"({"version":"1.0.4","url":")" + site.server.origin() + "/download/\"}";
  auto info = update::update_check(site.client(), site.server.origin());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->version, "1.0.4");
  EXPECT_EQ(info->url, site.server.origin() + "/download/");
  EXPECT_EQ(site.seen_ua, "tolvik/" TOLVIK_VERSION);

  // The body is read whatever the status.
  site.status = 404;
  EXPECT_TRUE(update::update_check(site.client(), site.server.origin()));
}

// A moved notice is followed, over https only and for a few steps.
TEST(UpdateCheck, FollowsAFewRedirectsOverHttpsOnly) {
  Site site;
  // The vendor origin each check is given: the notice's address must lie under it.
  auto check = [&](const std::string& origin) {
    site.body = R"({"version":"1.0.4","url":")" + origin + "/download/\"}";
    return update::update_check(site.client(), origin);
  };
  const std::string origin = site.server.origin();
  auto moved = check(origin + "/hop/0");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->version, "1.0.4");
  EXPECT_TRUE(check(origin + "/hop/4"));  // five moves
  // A longer chain is no notice.
  site.hits = 0;
  EXPECT_FALSE(check(origin + "/hop/5"));
  EXPECT_EQ(site.hits.load(), 0);

  // A move to plain http is not taken, though the same notice is served there.
  loopback::Server plain(loopback::Server::Kind::Http);
  std::atomic<int> plain_hits{0};
  plain.routes().Get("/version.json", [&](const httplib::Request&, httplib::Response& res) {
    ++plain_hits;
    res.set_content(site.body, "application/json");
  });
  plain.start();
  site.plain_origin = plain.origin();
  EXPECT_FALSE(check(origin + "/to-http"));
  EXPECT_EQ(plain_hits.load(), 0);
}

TEST(UpdateCheck, EveryFailureIsNoUpdate) {
  Site site;
  site.body = R"({"version":"1.0.4","url":"https://elsewhere.example.org/download/"})";
  EXPECT_FALSE(update::update_check(site.client(), site.server.origin()));
  site.body = R"({"version":"1.0.3","url":")" + site.server.origin() + "/d\"}";
  EXPECT_FALSE(update::update_check(site.client(), site.server.origin()));

  // An untrusted certificate: the system's authorities don't know the test one.
  site.body = R"({"version":"1.0.4","url":")" + site.server.origin() + "/d\"}";
  EXPECT_FALSE(update::update_check(http::Client::create().value(), site.server.origin()));

  // A server that answers too late, one that sends far more than a notice, and none at all.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(update::update_check(site.client(), site.server.origin() + "/slow", 500ms));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  EXPECT_FALSE(update::update_check(site.client(), site.server.origin() + "/huge"));
  std::string gone = site.server.origin();
  site.server.stop();
  EXPECT_FALSE(update::update_check(site.client(), gone));
}

}  // namespace
