// The detection loop over scripted probes, with one interval second shortened to 5 ms.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "detection/detect.hpp"

using namespace std::chrono_literals;

namespace {

// Shared between the test thread and the loop: flags and counters are atomic, and the mutex covers
// the watch settings and both lists once the loop runs. The hooks capture `this`, so each test
// declares its Script before the Detector and thereby destroys it afterwards.
struct Script {
  std::atomic<bool> mic{false};
  std::atomic<bool> capture{false};
  std::atomic<int> probes{0};
  std::atomic<int> scans{0};
  std::mutex m;
  detect::Watch watch{true, 2};
  std::vector<std::string> processes{"bash", "zoom.us"};
  std::vector<std::string> announced;

  detect::Hooks hooks() {
    detect::Hooks h;
    h.settings = [this] {
      std::lock_guard<std::mutex> lock(m);
      return watch;
    };
    h.capture_running = [this] { return capture.load(); };
    h.mic_in_use = [this] {
      ++probes;
      return mic.load();
    };
    h.process_names = [this] {
      ++scans;
      std::lock_guard<std::mutex> lock(m);
      return processes;
    };
    h.announce = [this](const std::string& app) {
      std::lock_guard<std::mutex> lock(m);
      announced.push_back(app);
    };
    // With the interval of 2 set in `watch`, a pass comes about every 2 x 5 = 10 ms.
    h.second = 5ms;
    return h;
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(m);
    return announced;
  }
  void set_watch(bool on) {
    std::lock_guard<std::mutex> lock(m);
    watch.on = on;
  }
  // Lets `n` more probes happen (each pass probes once).
  void passes(int n) {
    // The target is relative to the current count. The wait gives up after 2000 sleeps of at least
    // 1 ms, and the failed assertion then leaves only this helper, not the calling test.
    int target = probes.load() + n;
    for (int i = 0; i < 2000 && probes.load() < target; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_GE(probes.load(), target) << "the loop stopped probing";
  }
  // The microphone idle for three passes, then busy for three.
  void idle_then_busy() {
    // The counter rises before the flag is read, so the last pass counted may still be under way
    // when passes() returns. Asking for three leaves earlier ones that have surely seen the new
    // value.
    mic = false;
    passes(3);
    mic = true;
    passes(3);
  }
};

TEST(DetectionLoop, AnnouncesOncePerBusyPeriodAndScansOnlyOnTheRisingEdge) {
  Script s;
  detect::Detector d(s.hooks());
  d.start();
  s.passes(3);
  EXPECT_EQ(s.scans.load(), 0);
  s.mic = true;
  s.passes(6);
  EXPECT_EQ(s.seen(), std::vector<std::string>{"Zoom"});
  EXPECT_EQ(s.scans.load(), 1);
  s.idle_then_busy();
  // The second busy period names the same app again, so what was announced before does not
  // suppress it.
  EXPECT_EQ(s.seen(), (std::vector<std::string>{"Zoom", "Zoom"}));
  EXPECT_EQ(s.scans.load(), 2);
}

TEST(DetectionLoop, UnknownAppIsNotAnnouncedAndNotScannedAgainWhileBusy) {
  Script s;
  s.processes = {"bash", "dictation-tool"};
  detect::Detector d(s.hooks());
  d.start();
  s.passes(2);
  s.mic = true;
  s.passes(6);
  EXPECT_TRUE(s.seen().empty());
  // One scan for six busy passes: a scan that finds no known app still uses up the rising edge.
  EXPECT_EQ(s.scans.load(), 1);
}

TEST(DetectionLoop, MicrophoneBusyAtStartWaitsForIdleThenBusy) {
  Script s;
  s.mic = true;
  detect::Detector d(s.hooks());
  d.start();
  s.passes(5);
  EXPECT_TRUE(s.seen().empty());
  s.idle_then_busy();
  EXPECT_EQ(s.seen(), std::vector<std::string>{"Zoom"});
}

TEST(DetectionLoop, OwnCaptureIsNeverAnnouncedNorACallThatOutlastsIt) {
  Script s;
  detect::Detector d(s.hooks());
  d.start();
  s.passes(2);
  s.capture = true;
  s.mic = true;
  s.passes(5);
  s.capture = false;  // the call still holds the microphone
  s.passes(5);
  EXPECT_TRUE(s.seen().empty());
  // The process list is not even read, neither during the capture nor after it, because the
  // microphone never went idle in between.
  EXPECT_EQ(s.scans.load(), 0);
  s.idle_then_busy();
  EXPECT_EQ(s.seen(), std::vector<std::string>{"Zoom"});
}

TEST(DetectionLoop, SwitchedOnAgainTakesAFreshBaseline) {
  Script s;
  s.set_watch(false);
  detect::Detector d(s.hooks());
  d.start();
  std::this_thread::sleep_for(60ms);
  // The 60 ms cover about six intervals, so a loop that went on probing while off would show a
  // higher count.
  EXPECT_EQ(s.probes.load(), 1) << "only the first baseline while detection is off";
  s.mic = true;  // busy while off
  std::this_thread::sleep_for(30ms);
  s.set_watch(true);
  s.passes(5);
  EXPECT_TRUE(s.seen().empty());
  s.idle_then_busy();
  EXPECT_EQ(s.seen(), std::vector<std::string>{"Zoom"});
}

TEST(DetectionLoop, StopEndsALongSleepAtOnce) {
  Script s;
  {
    std::lock_guard<std::mutex> lock(s.m);
    // Held to 60 and with a full second per unit, the sleep lasts a minute. A stop() that waited
    // for it would miss the 500 ms bound by far.
    s.watch.interval_secs = 500;  // held to 60 s
  }
  auto hooks = s.hooks();
  hooks.second = 1s;
  detect::Detector d(std::move(hooks));
  d.start();
  s.passes(0);
  std::this_thread::sleep_for(50ms);
  auto t0 = std::chrono::steady_clock::now();
  d.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
  EXPECT_EQ(s.probes.load(), 1);
}

}  // namespace
