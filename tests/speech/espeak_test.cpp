// The real speech tool, heard on the test environment's null sink "speaker".
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "speech/speech.hpp"
#include "util/child.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using util::ordered_json;

class Espeak : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = speech::default_tool();
    if (!tool_) GTEST_SKIP() << "espeak-ng is not installed";
    parec_ = util::find_program("parec");
    pactl_ = util::find_program("pactl");
    if (!std::getenv("TOLVIK_TEST_ENV") || !parec_ || !pactl_ || !util::run_capture({*pactl_, "info"}))
      GTEST_SKIP() << "needs scripts/test-env (its own PulseAudio)";
  }

  // Records the speaker's monitor for `seconds` while `during` runs; the loudest sample.
  template <class F>
  int loudest_while(int seconds, F&& during) {
    auto rec = std::async(std::launch::async, [&] {
      return util::run_capture({"/usr/bin/timeout", "-s", "INT", std::to_string(seconds), *parec_, "-d",
                                "speaker.monitor", "--format=s16le", "--rate=16000", "--channels=1",
                                "--latency-msec=20"});
    });
    std::this_thread::sleep_for(500ms);  // let the recording stream settle
    during();
    auto pcm = rec.get();
    EXPECT_TRUE(pcm.has_value());
    int peak = 0;
    if (!pcm) return peak;
    for (std::size_t i = 0; i + 1 < pcm->size(); i += 2) {
      std::int16_t v;
      std::memcpy(&v, pcm->data() + i, 2);
      peak = std::max(peak, std::abs(int(v)));
    }
    return peak;
  }

  // Sink inputs currently playing (espeak-ng's stream shows up here while it talks).
  std::string sink_inputs() {
    auto out = util::run_capture({*pactl_, "list", "short", "sink-inputs"});
    return out ? *out : "?";
  }

  std::optional<std::string> tool_, parec_, pactl_;
};

TEST_F(Espeak, SpeaksATextThatLooksLikeAnOption) {
  // Taken as an option, "--version" would print a version line and play nothing.
  ordered_json reply;
  Clock::duration took{};
  int peak = loudest_while(6, [&] {
    speech::Speech s;
    auto t0 = Clock::now();
    auto r = speech::tts_speak(s, tool_, "--version one two three");
    took = Clock::now() - t0;
    ASSERT_TRUE(r) << r.error();
    reply = *r;
    EXPECT_FALSE(s.speaking());
  });
  EXPECT_EQ(reply, ordered_json(nullptr));
  EXPECT_GT(took, 700ms);  // the reply comes once the words have been spoken
  EXPECT_GT(peak, 1000) << "nothing was heard on the speaker";
}

TEST_F(Espeak, StopSilencesALongSpeechAtOnce) {
  speech::Speech s;
  const std::string text =
      "This is a long sentence that goes on and on, so that it is still being spoken when the "
      "test decides to stop it, well before its natural end.";
  auto speak = std::async(std::launch::async, [&] { return speech::tts_speak(s, tool_, text); });
  std::this_thread::sleep_for(1s);
  EXPECT_NE(sink_inputs(), "");
  auto t0 = Clock::now();
  speech::tts_stop(s);
  ASSERT_EQ(speak.wait_for(1s), std::future_status::ready);
  EXPECT_LT(Clock::now() - t0, 1s);
  EXPECT_EQ(speak.get(), ordered_json(nullptr));
  EXPECT_FALSE(s.speaking());
  // Its stream is gone from the sound server shortly after.
  std::string left = "?";
  for (int i = 0; i < 20 && !left.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    left = sink_inputs();
  }
  EXPECT_EQ(left, "");
}

}  // namespace
