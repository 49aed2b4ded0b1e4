// Captures against the test environment's sound server: recorded speech played into the
// microphone or the speaker comes back as the utterances, levels, labels and states that the
// signal chain predicts from the file; an absent server gives the sources' texts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "fakes.hpp"
#include "pulse_support.hpp"
#include "support/host.hpp"
#include "support/sound.hpp"

using namespace capturetest;
using namespace audiotest;

namespace {

class Pulse : public ::testing::Test {
 protected:
  void SetUp() override {
    if (pactl({"info"}).empty()) GTEST_SKIP() << "no sound server (run inside scripts/test-env)";
  }
};

std::string speak(const testsupport::TempDir& dir, const std::string& text) {
  const auto wav = (dir / "speech.wav").string();
  auto espeak = util::spawn({tool("espeak-ng"), "-w", wav, text});
  if (!espeak || util::wait(*espeak) != 0) return "";
  return wav;
}

using testsupport::has_level;

// The process id of the sound server this test talks to: the peer of a connection to its socket.
pid_t sound_server_pid() {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (!run) return -1;
  const std::string path = std::string(run) + "/pulse/native";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ucred peer{};
  socklen_t len = sizeof peer;
  const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0;
  if (fd >= 0) ::close(fd);
  return ok ? peer.pid : -1;
}

// Stops a process for one scope and lets it go on afterwards, whatever the test did.
struct Paused {
  explicit Paused(pid_t p) : pid(p) { ::kill(pid, SIGSTOP); }
  ~Paused() { ::kill(pid, SIGCONT); }
  Paused(const Paused&) = delete;
  Paused& operator=(const Paused&) = delete;
  pid_t pid;
};

}  // namespace

TEST_F(Pulse, SpeechThroughEachSource) {
  testsupport::TempDir dir;
  const std::string wav = speak(dir, "Please tell me about your last project.");
  ASSERT_FALSE(wav.empty());
  struct Case {
    bool mic;
    const char* speaker;
    const char* key;
    std::vector<std::string> play;
    std::vector<float> file;
    std::uint32_t rate;
  };
  const std::vector<Case> cases{
      {true, "You", "mic", {"-d", "mic_feed", "--raw", "--rate=16000", "--channels=1", "--format=s16le", goforward},
       read_s16(goforward, false), 16000},
      {false, "Others", "system", {"-d", "speaker", wav}, read_s16(wav, true), 22050},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.key);
    Core c;
    const auto expected = predict(tc.file, tc.rate, 0);
    ASSERT_FALSE(expected.empty());
    auto started = c.call("capture_start", options_json(tc.mic, !tc.mic, true, true, "m1"));
    ASSERT_TRUE(started.value("ok", false)) << started;
    if (tc.mic) {
      ASSERT_TRUE(c.out.wait_for("main", [&](const auto& ms) { return has_level(ms, tc.key); }));
    }
    ASSERT_EQ(play(tc.play), 0);
    std::this_thread::sleep_for(1500ms);  // the quiet that ends the last utterance
    auto stopped = c.call("capture_stop");
    ASSERT_TRUE(stopped.value("ok", false));

    // One segment per predicted utterance, stored, in order, with its source's label.
    const auto segments = c.events("transcript:segment");
    ASSERT_EQ(segments.size(), expected.size());
    auto rows = c.state->storage->seg_list("m1");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), expected.size());
    std::uint64_t previous_end = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const auto& s = segments[i];
      EXPECT_EQ(s["id"], (*rows)[i].id);
      EXPECT_EQ(s["speaker"], tc.speaker);
      EXPECT_EQ(s["text"], "utterance " + std::to_string(i + 1));
      const auto start = s["start_ms"].get<std::uint64_t>(), end = s["end_ms"].get<std::uint64_t>();
      EXPECT_GE(start, previous_end);
      EXPECT_NEAR(static_cast<double>(end - start),
                  static_cast<double>(expected[i].end_ms - expected[i].start_ms), 120) << i;
      previous_end = end;
    }
    {
      std::lock_guard<std::mutex> lock(c.script->m);
      ASSERT_EQ(c.script->heard.size(), expected.size());
    }

    // The states frame the segments; the levels are this source's, loud in speech, 0 at the end.
    const auto seq = c.sequence({"capture:state", "transcript:segment"});
    ASSERT_EQ(seq.size(), expected.size() + 2);
    EXPECT_EQ(seq.front(), "capture:state");
    EXPECT_EQ(seq.back(), "capture:state");
    const auto states = c.events("capture:state");
    EXPECT_EQ(states.front()["active"], true);
    EXPECT_EQ(states.front()["mic"], tc.mic);
    EXPECT_EQ(states.back()["active"], false);
    const auto levels = c.events("audio:level");
    ASSERT_GT(levels.size(), 10u);
    double loudest = 0;
    for (const auto& l : levels) {
      EXPECT_EQ(l["source"], tc.key);
      loudest = std::max(loudest, l["level"].get<double>());
    }
    EXPECT_GT(loudest, 0.05);
    EXPECT_EQ(levels.back()["level"], 0.0);
  }
}

// No sound server: the start replies the first source's text, starts nothing after it and
// emits nothing.
TEST(NoServer, StartRepliesTheSourceText) {
  testsupport::TempDir dir;
  ::setenv("PULSE_SERVER", ("unix:" + (dir / "no-such-socket").string()).c_str(), 1);
  const std::string mic = "Microphone unavailable: Connection refused. Check that the sound server runs and a microphone is chosen in your sound settings.";
  const std::string system =
      "System audio unavailable. Check that the sound server runs and an output device is chosen in your sound "
      "settings. (Connection refused)";
  struct Case {
    bool mic, system;
    std::string error;
  };
  for (const auto& tc : {Case{true, true, mic}, Case{false, true, system}}) {
    Core c;
    const auto t0 = std::chrono::steady_clock::now();
    auto r = c.call("capture_start", options_json(tc.mic, tc.system));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    EXPECT_EQ(r["error"], tc.error);
    EXPECT_TRUE(c.events("capture:state").empty());
    EXPECT_TRUE(c.events("audio:level").empty() || c.events("audio:level").back()["level"] == 0.0);
    EXPECT_EQ(c.script->alive.load(), 0);
  }
  ::unsetenv("PULSE_SERVER");
}

// A sound server that stops answering while the capture starts: the source whose set-up does not
// finish gives the time-out text (not a permission text), nothing is left running or emitted,
// and the server serves a capture again once it goes on.
TEST_F(Pulse, AServerThatStopsAnsweringTimesTheStartOut) {
  const pid_t server = sound_server_pid();
  ASSERT_GT(server, 0);
  struct Case {
    bool mic, system;
    std::string error;
  };
  for (const auto& tc : {Case{true, true, "Timed out starting mic capture."},
                         Case{false, true, "Timed out starting system capture."}}) {
    SCOPED_TRACE(tc.error);
    Core c;
    util::json r;
    {
      Paused paused(server);
      r = c.call("capture_start", options_json(tc.mic, tc.system), 60s);
    }
    EXPECT_EQ(r["error"], tc.error);
    EXPECT_TRUE(c.events("capture:state").empty());
    EXPECT_EQ(c.thread_count(), 0u);
    EXPECT_EQ(c.script->alive.load(), 0);
  }
  Core c;
  auto started = c.call("capture_start", options_json(true, true));
  EXPECT_TRUE(started.value("ok", false)) << started;
  c.call("capture_stop");
}

// The test host's engine answers from its script, then with "utterance N".
TEST_F(Pulse, TestHostAnswersFromItsScript) {
  testsupport::TempDir dir, data;
  const std::string wav = speak(dir, "Tell me about yourself. What are your strengths?");
  ASSERT_FALSE(wav.empty());
  testsupport::HostProcess host(std::getenv("TOLVIK_TEST_HOST"), data.path());
  ASSERT_TRUE(host.invoke("test_recogniser_script", {{"texts", {"Tell me about yourself."}}})["ok"].get<bool>());
  auto started = host.invoke("capture_start", options_json(false, true, false, true, "voice:1"));
  ASSERT_TRUE(started["ok"].get<bool>()) << started;
  ASSERT_EQ(play({"-d", "speaker", wav}), 0);
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(host.invoke("capture_stop", util::json::object())["ok"].get<bool>());
  std::vector<util::json> segments;
  for (const auto& m : host.messages())
    if (m.value("event", "") == "transcript:segment" && m["window"] == "main") segments.push_back(m["payload"]);
  ASSERT_FALSE(segments.empty());
  EXPECT_EQ(segments[0]["text"], "Tell me about yourself.");
  EXPECT_EQ(segments[0]["id"], -1);
  EXPECT_EQ(segments[0]["speaker"], "Others");
  for (std::size_t i = 1; i < segments.size(); ++i) EXPECT_EQ(segments[i]["text"], "utterance " + std::to_string(i + 1));
}
