// The probe against the test environment's sound server (default source "mic", a remap of
// "mic_feed.monitor"), and the process scan with renamed copies of /bin/sleep.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "detection/detect.hpp"
#include "support/sound.hpp"
#include "support/temp_dir.hpp"
#include "util/child.hpp"

using namespace std::chrono_literals;

namespace {

using testsupport::pactl;
using testsupport::tool;

// A recording client on one source for the life of the object.
struct Recorder {
  util::Child child;
  explicit Recorder(const std::string& source, const std::filesystem::path& file) {
    child = util::spawn({tool("parecord"), "--raw", "-d", source, file.string()}).value();
  }
  ~Recorder() { util::kill_and_wait(child); }
};

// Waits up to 5 s for the probe to give `want`.
bool probe_becomes(bool want) {
  for (int i = 0; i < 50; ++i) {
    if (detect::mic_in_use() == want) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

TEST(MicInUse, ARecordingClientOnTheDefaultSourceMakesItBusy) {
  ASSERT_FALSE(pactl({"info"}).empty()) << "needs the test environment's sound server";
  ASSERT_EQ(pactl({"get-default-source"}), "mic");
  testsupport::TempDir tmp;
  // Idle: the remap module's own stream on mic_feed.monitor is no client's.
  EXPECT_FALSE(detect::mic_in_use());
  {
    Recorder other("speaker.monitor", tmp / "other.raw");
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(detect::mic_in_use()) << "a recording of another source is not the microphone";
    Recorder rec("mic", tmp / "mic.raw");
    EXPECT_TRUE(probe_becomes(true));
  }
  EXPECT_TRUE(probe_becomes(false));
}

TEST(MicInUse, AModulesOwnStreamIsNotAClient) {
  // With the remap's master as the default source, its only recording stream is the module's.
  pactl({"set-default-source", "mic_feed.monitor"});
  bool busy = detect::mic_in_use();
  pactl({"set-default-source", "mic"});
  EXPECT_FALSE(busy);
}

TEST(MicInUse, NoSoundServerReadsAsIdleWithoutWaitingLong) {
  const char* old = std::getenv("PULSE_SERVER");
  std::string saved = old ? old : "";
  ::setenv("PULSE_SERVER", "unix:/nonexistent/tolvik-test-socket", 1);
  auto t0 = std::chrono::steady_clock::now();
  bool busy = detect::mic_in_use();
  auto took = std::chrono::steady_clock::now() - t0;
  if (old) ::setenv("PULSE_SERVER", saved.c_str(), 1);
  else ::unsetenv("PULSE_SERVER");
  EXPECT_FALSE(busy);
  EXPECT_LT(took, 3s);
}

TEST(ProcessNames, RenamedProcessesAreListedAndNamed) {
  testsupport::TempDir tmp;
  std::vector<util::Child> running;
  for (std::string name : {"zoom.us", "Google Chrome", "Teams.exe"})
    running.push_back(testsupport::renamed_sleep(tmp.path(), name, "30"));
  auto names = detect::process_names();
  for (auto& c : running) util::kill_and_wait(c, 100);

  ASSERT_FALSE(names.empty());
  EXPECT_EQ(std::count(names.begin(), names.end(), "COMMAND"), 0) << "the header line is dropped";
  for (const auto& n : names) {
    EXPECT_FALSE(n.empty());
    EXPECT_EQ(n.find_first_of(" \t\n", n.size() - 1), std::string::npos) << "[" << n << "] is trimmed";
  }
  for (std::string want : {"zoom.us", "Google Chrome", "Teams.exe"})
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
  // Teams outranks Zoom by the table's order; without it, Zoom outranks the browser.
  EXPECT_EQ(detect::call_app_name(names), "Microsoft Teams");
  names.erase(std::remove(names.begin(), names.end(), "Teams.exe"), names.end());
  EXPECT_EQ(detect::call_app_name(names), "Zoom");
}

}  // namespace
