// The microphone and system-audio sources against the test environment's sound server:
// recorded speech played into the microphone feed or the speaker comes out as the utterances
// and levels that the chain predicts for the same recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "audio/mic_source.hpp"
#include "audio/system_source.hpp"
#include "pulse_support.hpp"
#include "support/temp_dir.hpp"

using namespace audiotest;
using namespace std::chrono_literals;

namespace {

class Sources : public ::testing::Test {
 protected:
  void SetUp() override {
    if (pactl({"info"}).empty()) GTEST_SKIP() << "no sound server (run inside scripts/test-env)";
  }
};

float max_level(const std::vector<util::ordered_json>& levels) {
  float m = 0;
  for (const auto& l : levels) m = std::max(m, l["level"].get<float>());
  return m;
}

// Plays a recording while `fn` records, then stops; checks the chunks' shape and that the chain
// cut the same utterances as it does offline from the file. Audio counts from the first sample
// the source delivered: the microphone delivers (silence) from the start, the speaker's monitor
// only once something plays. With `lead_ms`, the recording is played that long after the first
// chunk, and the utterances must start no earlier.
void record_speech(audio::SourceFn fn, const char* speaker, const char* key, const std::vector<std::string>& play_args,
                   const std::vector<float>& file, std::uint32_t file_rate, std::uint16_t channels, std::uint32_t rate,
                   std::uint64_t lead_ms) {
  SourceRun run(fn);
  ASSERT_TRUE(run.answer().has_value());
  // Every chunk goes on to the processing thread; their shapes are noted on the way.
  std::vector<std::pair<std::uint16_t, std::uint32_t>> shapes;
  auto [tx, rx] = audio::channel<audio::AudioChunk>();
  if (lead_ms) {  // wait until the stream delivers, then stay quiet for lead_ms
    auto first = run.chunks.recv_for(5s);
    ASSERT_EQ(first.status, audio::RecvStatus::item);
    shapes.emplace_back(first.value->channels, first.value->sample_rate);
    tx.send(std::move(*first.value));
  }
  std::thread relay([&, in = std::move(run.chunks), out = std::move(tx)]() mutable {
    while (auto c = in.recv()) {
      if (shapes.empty() || shapes.back() != std::make_pair(c->channels, c->sample_rate))
        shapes.emplace_back(c->channels, c->sample_rate);
      out.send(std::move(*c));
    }
  });
  Processing proc(std::move(rx), speaker, key);

  std::this_thread::sleep_for(std::chrono::milliseconds(lead_ms));
  EXPECT_EQ(play(play_args), 0);  // (no early return while the relay runs)
  std::this_thread::sleep_for(1500ms);  // the quiet that ends the utterance
  EXPECT_LT(run.finish(), 2s);
  relay.join();
  const auto got = proc.drain();
  EXPECT_EQ(shapes, (std::vector<std::pair<std::uint16_t, std::uint32_t>>{{channels, rate}}));

  const auto expected = predict(file, file_rate, 0);
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(got.size(), expected.size());
  std::uint64_t previous_end = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const auto& u = got[i].utterance;
    EXPECT_EQ(got[i].speaker, speaker);
    EXPECT_GE(u.start_ms + 150, lead_ms + expected[i].start_ms) << i;
    EXPECT_GE(u.start_ms, previous_end);
    const auto length = static_cast<double>(u.end_ms - u.start_ms);
    EXPECT_NEAR(length, static_cast<double>(expected[i].end_ms - expected[i].start_ms), 120) << i;
    EXPECT_EQ(u.samples.size(), (u.end_ms - u.start_ms) * 16);
    previous_end = u.end_ms;
  }
  // Levels about every 100 ms: speech is loud, the background is not, the last one is 0.
  std::lock_guard<std::mutex> lock(proc.m);
  EXPECT_GT(proc.levels.size(), 25u);
  EXPECT_GT(max_level(proc.levels), 0.05f);
  float quietest = 1;
  for (std::size_t i = 0; i + 1 < proc.levels.size(); ++i) quietest = std::min(quietest, proc.levels[i]["level"].get<float>());
  EXPECT_LT(quietest, 0.006f);
  EXPECT_EQ(util::dump(proc.levels.back()), std::string(R"({"source":")") + key + R"(","level":0.0})");
}

// The microphone in each sample format that it may record in.
TEST_F(Sources, MicrophoneSpeechInEachSampleFormat) {
  struct Case {
    const char* format;
    std::uint32_t rate;
    std::uint16_t channels;
  };
  const auto speech = read_s16(goforward, false);
  const std::vector<std::string> feed{"-d", "mic_feed", "--raw", "--rate=16000", "--channels=1", "--format=s16le",
                                      goforward};
  for (const Case& c : {Case{"s16le", 44100, 2}, Case{"s32le", 16000, 1}, Case{"float32le", 48000, 2}}) {
    SCOPED_TRACE(c.format);
    ScopedModule mic({"module-remap-source", "master=mic_feed.monitor", "source_name=mic_test",
                      std::string("format=") + c.format, "rate=" + std::to_string(c.rate),
                      "channels=" + std::to_string(c.channels), c.channels == 1 ? "channel_map=mono"
                                                                                : "channel_map=front-left,front-right"});
    ASSERT_TRUE(mic.loaded());
    pactl({"set-default-source", "mic_test"});
    record_speech(audio::mic_source, "You", "mic", feed, speech, 16000, c.channels, c.rate, 500);
  }
}

TEST_F(Sources, SystemAudioSpeechAt48kStereo) {
  testsupport::TempDir dir;
  const auto wav = (dir / "question.wav").string();
  auto espeak = util::spawn({tool("espeak-ng"), "-w", wav, "Please tell me about your last project."});
  ASSERT_TRUE(espeak.has_value());
  ASSERT_EQ(util::wait(*espeak), 0);
  record_speech(audio::system::system_source, "Others", "system", {"-d", "speaker", wav}, read_s16(wav, true), 22050,
                2, 48000, 0);
}

// While sound plays, blocks of about 20 ms arrive steadily (never in batches seconds apart),
// and a stop ends the thread and closes the chunk channel at once.
TEST_F(Sources, ChunksArriveSteadilyAndStopClosesTheChannel) {
  struct Case {
    audio::SourceFn fn;
    const char* sink;
  };
  for (const Case& c : {Case{audio::mic_source, "mic_feed"}, Case{audio::system::system_source, "speaker"}}) {
    SCOPED_TRACE(c.sink);
    SourceRun run(c.fn);
    ASSERT_TRUE(run.answer().has_value());
    std::thread player(
        [&] { play({"-d", c.sink, "--raw", "--rate=16000", "--channels=1", "--format=s16le", goforward}); });
    ASSERT_EQ(run.chunks.recv_for(5s).status, audio::RecvStatus::item);  // sound has reached the source
    auto last = std::chrono::steady_clock::now();
    std::chrono::milliseconds worst{0};
    std::size_t samples = 0;
    const auto until = last + 1500ms;
    while (std::chrono::steady_clock::now() < until) {
      auto chunk = run.chunks.recv_for(1s);
      ASSERT_EQ(chunk.status, audio::RecvStatus::item);
      const auto now = std::chrono::steady_clock::now();
      worst = std::max(worst, std::chrono::duration_cast<std::chrono::milliseconds>(now - last));
      last = now;
      samples += chunk.value->samples.size() / chunk.value->channels;
      EXPECT_LE(chunk.value->samples.size() / chunk.value->channels, chunk.value->sample_rate / 10u);
    }
    EXPECT_LT(worst, 250ms);
    EXPECT_GT(samples, 0u);
    EXPECT_LT(run.finish(), 1s);
    player.join();
    while (run.chunks.recv_for(0s).status == audio::RecvStatus::item) {
    }
    EXPECT_EQ(run.chunks.recv_for(1s).status, audio::RecvStatus::closed);
  }
}

TEST_F(Sources, MicrophoneRefusals) {
  struct Case {
    const char* what;
    std::vector<std::string> module;  // loaded, and its source made the default
    std::string source;
    std::string message;
  };
  const std::vector<Case> cases{
      {"8-bit samples",
       {"module-remap-source", "master=mic_feed.monitor", "source_name=mic_u8", "format=u8", "rate=8000", "channels=1",
        "channel_map=mono"},
       "mic_u8",
       "Unsupported microphone sample format: u8"},
      {"A-law samples",
       {"module-remap-source", "master=mic_feed.monitor", "source_name=mic_alaw", "format=alaw", "rate=8000",
        "channels=1", "channel_map=mono"},
       "mic_alaw",
       "Unsupported microphone sample format: aLaw"},
      {"a monitor of an output", {}, "speaker.monitor", "No microphone found. Connect one and check Sound settings."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ScopedModule> module;
    const auto saved = default_source();
    if (!c.module.empty()) {
      module = std::make_unique<ScopedModule>(c.module);
      ASSERT_TRUE(module->loaded());
    }
    pactl({"set-default-source", c.source});
    ASSERT_EQ(default_source(), c.source);
    {
      SourceRun run(audio::mic_source);
      const auto answer = run.answer();
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(), c.message);
      EXPECT_EQ(run.chunks.recv_for(5s).status, audio::RecvStatus::closed);  // the thread has let go
    }
    pactl({"set-default-source", saved});
  }
}

}  // namespace
