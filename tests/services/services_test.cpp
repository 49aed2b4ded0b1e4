/*
 * Drives the service commands through a Core harness and checks the JSON replies, replacing hooks
 * in c.state->services to control what the services see. Call supplies real processes and a real
 * recording client, so call detection works on actual system state, which takes time to appear and
 * is therefore polled. The update test talks to a local HTTPS server, the link test swaps the
 * opener for a recorder, and the last test runs the detector and watches its events and window
 * requests.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "diag/diag.hpp"
#include "http/loopback.hpp"
#include "lib/core.hpp"
#include "lib/services_setup.hpp"
#include "platform/opener.hpp"
#include "sharing/sharing.hpp"
#include "support/core.hpp"
#include "support/null_desktop.hpp"
#include "support/outbox.hpp"
#include "support/sound.hpp"
#include "support/temp_dir.hpp"
#include "util/child.hpp"

using namespace std::chrono_literals;
using util::json;

namespace {

using Core = testsupport::Core;

using testsupport::tool;

// Stand-in processes named like call apps, and a recording client on the microphone.
struct Call {
  // The destructor body ends the processes before the members go, so nothing still runs from this
  // folder when it is removed.
  testsupport::TempDir dir;
  std::vector<util::Child> running;
  void app(const std::string& name) { running.push_back(testsupport::renamed_sleep(dir.path(), name, "60")); }
  void take_mic() { running.push_back(util::spawn({tool("parecord"), "--raw", "-d", "mic", (dir / "rec.raw").string()}).value()); }
  void end() {
    for (auto& c : running) util::kill_and_wait(c, 100);
    running.clear();
  }
  ~Call() { end(); }
};

// Polls a command until its value satisfies `pred` (up to 5 s); returns the last value.
json poll(Core& c, const std::string& name, std::function<bool(const json&)> pred) {
  // After 50 tries the last value is returned even if the predicate never held, so the caller has
  // to check the result itself.
  json v;
  for (int i = 0; i < 50; ++i) {
    v = c.call(name)["value"];
    if (pred(v)) break;
    std::this_thread::sleep_for(100ms);
  }
  return v;
}

TEST(SharingStatus, WhatIsReallyInForce) {
  Core c;
  // Turned on so that the false below shows the reply reporting what is in force rather than the
  // setting.
  c.state->settings.with([](Settings& s) { s.hide_from_capture = true; });
  json idle = c.call("sharing_status");
  ASSERT_TRUE(idle["ok"].get<bool>()) << idle;
  // No capture privacy on this desktop, whatever the setting says.
  EXPECT_EQ(util::dump(idle["value"]),
            R"({"call_app":null,"capturing":false,"hidden_from_capture":false,"mic_in_use":false,"os_reports_sharing":false})");
  // The reply keeps the record's field order.
  EXPECT_EQ(sharing::to_json(sharing::SharingStatus{"Zoom", true, false, false, false}).dump(),
            R"({"call_app":"Zoom","mic_in_use":true,"capturing":false,"hidden_from_capture":false,"os_reports_sharing":false})");

  Call call;
  call.app("zoom.us");
  call.take_mic();
  // The recorder needs a moment to connect after it is spawned, so a single call could still see
  // an idle microphone.
  json busy = poll(c, "sharing_status", [](const json& v) { return v["mic_in_use"] == true; });
  EXPECT_EQ(busy["call_app"], "Zoom") << busy;

  // The app's own capture is not discounted here.
  c.state->services.capture_running = [] { return true; };
  json capturing = c.call("sharing_status")["value"];
  EXPECT_EQ(capturing["capturing"], true);
  EXPECT_EQ(capturing["mic_in_use"], true);
}

TEST(ResourceSnapshot, FiguresAndRows) {
  Core c;
  c.state->settings.with([](Settings& s) {
    s.detect_meetings = true;
    s.detect_interval_secs = 7;
    s.whisper_model = "small.en";
  });
  c.state->services.capture_running = [] { return true; };
  // Two entries stand for two running requests, which the row below reports as "2 in flight".
  c.state->ai_requests.with([](auto& m) {
    m["a"] = std::make_shared<std::atomic<bool>>(false);
    m["b"] = std::make_shared<std::atomic<bool>>(false);
  });
  json r = c.call("resource_snapshot");
  ASSERT_TRUE(r["ok"].get<bool>()) << r;
  json v = r["value"];
  EXPECT_EQ(v["sampled"], true);
  EXPECT_GT(v["memory_mb"].get<double>(), 1.0);
  EXPECT_EQ(v["pid"], ::getpid());
  ASSERT_EQ(v["tasks"].size(), 6u);
  // The 7 comes from the interval set above, and the model name in the third row from
  // whisper_model.
  EXPECT_EQ(v["tasks"][0]["detail"], "Checks the microphone every 7 s");
  EXPECT_EQ(v["tasks"][2]["detail"], "small.en in memory while capturing");
  EXPECT_EQ(v["tasks"][3]["detail"], "2 in flight");
  EXPECT_EQ(v["tasks"][4]["active"], false);

  // Without a reader: no figures, still the pid and the rows.
  c.state->resource_monitor.with([](auto& r) { r.reset(); });
  json none = c.call("resource_snapshot")["value"];
  EXPECT_EQ(none["sampled"], false);
  EXPECT_EQ(none["cpu_percent"], 0.0);
  EXPECT_EQ(none["memory_mb"], 0.0);
  EXPECT_EQ(none["uptime_secs"], 0);
  EXPECT_EQ(none["pid"], ::getpid());
  EXPECT_EQ(none["tasks"].size(), 6u);
}

TEST(ResourceSnapshot, NeverWaitsOnTheMainThreadForTheCapture) {
  Core c;
  // The hook holds this local by reference, so it must be set to true before the test returns or
  // the waiting thread would not finish.
  std::atomic<bool> release{false};
  // A capture start holding its lock for a while.
  c.state->services.capture_running = [&] {
    while (!release.load()) std::this_thread::sleep_for(5ms);
    return true;
  };
  auto t0 = std::chrono::steady_clock::now();
  c.d.invoke("main", 99, "resource_snapshot", json::object());
  // A non-fatal check on purpose of order: an ASSERT would leave the test before release is set.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 200ms) << "the dispatcher returned only after the capture lock";
  release = true;
  // The hook has returned true by the time this reply is built, so the capture row is active.
  EXPECT_EQ(c.out.reply("main", 99)["value"]["tasks"][1]["active"], true);
}

TEST(UpdateCheck, FromTheVendorOrigin) {
  Core c;
  loopback::Server site(loopback::Server::Kind::Https);
  std::string body;
  // The handler reads body by reference at request time, so assigning a new text changes the next
  // answer without a new route.
  site.routes().Get("/version.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/json");
  });
  site.start();
  http::ClientOptions o;
  o.ca_file = site.ca_file();
  // The client has to know the local server's own certificate authority, or the TLS handshake
  // would fail.
  c.state->http = http::Client::create(o).value();
  c.state->services.vendor_origin = site.origin();

  // The download address lies under the vendor origin, so the record is passed on.
  body = R"({"version":"1.0.4","url":")" + site.origin() + "/download/\"}";
  EXPECT_EQ(util::dump(c.call("update_check")["value"]), util::dump(json{{"url", site.origin() + "/download/"}, {"version", "1.0.4"}}));
  // Same version, but the address is on another host, and the whole answer becomes null.
  body = R"({"version":"1.0.4","url":"https://elsewhere.example.org/"})";
  EXPECT_TRUE(c.call("update_check")["value"].is_null());
  site.stop();
  // An unreachable server looks the same to the caller as having no update: ok with a null value.
  json gone = c.call("update_check");
  EXPECT_TRUE(gone["ok"].get<bool>());
  EXPECT_TRUE(gone["value"].is_null());
}

TEST(Links, CommandsCheckTheirArgumentsAndAddresses) {
  Core c;
  std::vector<std::string> opened;
  // Records addresses instead of opening them. The previous opener is kept because this one refers
  // to a local vector and must not outlive the test.
  auto old = platform::set_opener([&](const std::string& t) -> util::Status {
    opened.push_back(t);
    return {};
  });
  c.state->services.vendor_origin = "https://vendor.example.net";
  EXPECT_TRUE(c.call("open_link", {{"url", "https://vendor.example.net/contact/"}})["ok"].get<bool>());
  EXPECT_EQ(c.call("open_link", {{"url", "https://tolvik.example.com/contact/"}})["error"],
            "Refusing to open an unexpected address.");
  EXPECT_FALSE(c.call("open_link", {{"url", 5}})["ok"].get<bool>());
  EXPECT_EQ(c.call("open_privacy_settings", {{"pane", "camera"}})["error"], "Unknown settings pane");
  EXPECT_TRUE(c.call("open_privacy_settings", {{"pane", "screen"}})["ok"].get<bool>());
  platform::set_opener(std::move(old));
  // One entry only: the refused address and the non-string one never got as far as the opener, and
  // the settings pane did not go through it.
  EXPECT_EQ(opened, std::vector<std::string>{"https://vendor.example.net/contact/"});
}

// Records what the detection thread asks of the windows.
class Windows : public testsupport::NullDesktop {
 public:
  void show(const std::string& label) override {
    std::lock_guard<std::mutex> lock(m);
    shown.push_back(label);
  }
  std::vector<std::string> seen() {
    // show runs on the detector's side while the test reads, so both lock, and the reader gets a
    // copy.
    std::lock_guard<std::mutex> lock(m);
    return shown;
  }

 private:
  std::mutex m;
  std::vector<std::string> shown;
};

TEST(CallDetection, AZoomCallIsAnnouncedOnceAndTheAssistantShown) {
  Core c;
  Windows windows;
  c.state->services.desktop = &windows;
  c.state->settings.with([](Settings& s) {
    s.detect_meetings = true;
    s.detect_interval_secs = 2;
  });
  // The interval of 2 counts in units of 50 ms here. The detector is declared after windows, so it
  // is destroyed before the desktop it points to.
  auto detector = lib::start_services(*c.state, c.d.events(), 50ms);  // one pass every 100 ms

  Call call;
  call.app("zoom.us");
  // About three passes see the app without a microphone in use before the call really begins.
  std::this_thread::sleep_for(300ms);
  call.take_mic();
  auto detected = [](const std::vector<json>& ms) {
    int n = 0;
    // Each matching message adds 1, as the whole && expression is a bool.
    for (const auto& m : ms) n += m["t"] == "event" && m["event"] == "meeting:detected";
    return n;
  };
  ASSERT_TRUE(c.out.wait_for("assistant", [&](const auto& ms) { return detected(ms) == 1; }, 10s));
  for (const auto& m : c.out.of("main"))
    if (m["t"] == "event" && m["event"] == "meeting:detected") {
      EXPECT_EQ(util::dump(m["payload"]), R"({"app":"Zoom"})");
    }
  // The window request may come after the event, so it gets up to 50 × 20 ms = 1 s to arrive.
  for (int i = 0; i < 50 && windows.seen().empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(windows.seen(), std::vector<std::string>{"assistant"});

  // At 100 ms a pass this spans about six, and the count must still be 1 while the call goes on.
  std::this_thread::sleep_for(600ms);  // several passes while the call lasts
  EXPECT_EQ(detected(c.out.of("main")), 1);

  auto t0 = std::chrono::steady_clock::now();
  // Bounds how long stopping may take while a call is still in progress.
  detector->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
}

}  // namespace
