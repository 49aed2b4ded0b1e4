// The processing thread of a source, driven through real channels on synthetic chunks.
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>

#include "audio/process_source.hpp"
#include "signals.hpp"

using audio::AudioChunk;
using audio::LabelledUtterance;

namespace {

// Interleaved stereo chunks of 10 ms at `rate` from a mono signal (both channels alike).
std::vector<AudioChunk> stereo_chunks(const std::vector<float>& mono, std::uint32_t rate) {
  std::vector<AudioChunk> out;
  const std::size_t per = rate / 100;
  for (std::size_t at = 0; at < mono.size(); at += per) {
    AudioChunk c{{}, 2, rate};
    for (std::size_t i = at; i < std::min(at + per, mono.size()); ++i) {
      c.samples.push_back(mono[i]);
      c.samples.push_back(mono[i]);
    }
    out.push_back(std::move(c));
  }
  return out;
}

// `seconds` of silence, or of a steady level of 0.2 (its RMS survives any resampling), at `rate`.
std::vector<float> quiet(double seconds, std::uint32_t rate) { return std::vector<float>(seconds * rate, 0.0f); }
std::vector<float> loud(double seconds, std::uint32_t rate) { return std::vector<float>(seconds * rate, 0.2f); }

struct Outcome {
  std::vector<util::ordered_json> levels;
  std::vector<LabelledUtterance> utterances;
};

// Feeds the chunks through process_source on its own thread, as a capture does, and collects
// everything it emits and sends.
Outcome process(std::vector<AudioChunk> chunks, bool keep_receiver = true, bool emit_throws = false) {
  Outcome o;
  std::mutex m;
  capture::EmitFn emit = [&](const std::string& event, const util::ordered_json& payload) {
    {
      std::lock_guard<std::mutex> lock(m);
      EXPECT_EQ(event, "audio:level");
      o.levels.push_back(payload);
    }
    if (emit_throws) throw std::runtime_error("window gone");
  };
  auto [chunk_tx, chunk_rx] = audio::channel<AudioChunk>();
  auto [utt_tx, utt_rx] = audio::channel<LabelledUtterance>();
  if (!keep_receiver) utt_rx.reset();
  std::thread worker(capture::process_source, std::cref(emit), std::move(chunk_rx), std::move(utt_tx),
                     std::string("You"), std::string("mic"));
  for (auto& c : chunks) chunk_tx.send(std::move(c));
  chunk_tx.reset();
  worker.join();
  while (auto u = utt_rx.recv()) o.utterances.push_back(std::move(*u));
  return o;
}

TEST(ProcessSource, CutsSpeechFromStereo48kAndReportsLevelsEvery100ms) {
  std::vector<float> mono = quiet(0.5, 48000);
  audiotest::append(mono, loud(1.0, 48000));
  audiotest::append(mono, quiet(1.0, 48000));
  const auto o = process(stereo_chunks(mono, 48000));

  ASSERT_EQ(o.utterances.size(), 1u);
  const auto& u = o.utterances[0];
  EXPECT_EQ(u.speaker, "You");
  // Speech starts at 500 ms, inside frame 16 (480..510 ms); 7 frames of pre-roll before it.
  EXPECT_EQ(u.utterance.start_ms, 480u - 210u);
  // The last voiced frame ends at 1500 ms; 23 quiet frames follow it.
  EXPECT_EQ(u.utterance.end_ms, 1500u + 23u * 30u);
  EXPECT_EQ(u.utterance.samples.size(), (u.utterance.end_ms - u.utterance.start_ms) * 16);

  // 2.5 s at 16 kHz is 40000 samples: 25 levels, then the closing 0.
  ASSERT_EQ(o.levels.size(), 26u);
  EXPECT_EQ(util::dump(o.levels.front()), R"({"source":"mic","level":0.0})");
  EXPECT_NEAR(o.levels[10]["level"].get<float>(), 0.2f, 1e-5);  // 1.0..1.1 s: speech
  EXPECT_EQ(util::dump(o.levels.back()), R"({"source":"mic","level":0.0})");
}

TEST(ProcessSource, SpeechInProgressAtTheEndIsSent) {
  std::vector<float> mono = quiet(0.3, 16000);
  audiotest::append(mono, loud(0.6, 16000));
  std::vector<AudioChunk> chunks{AudioChunk{mono, 1, 16000}};
  const auto o = process(std::move(chunks));
  ASSERT_EQ(o.utterances.size(), 1u);
  EXPECT_EQ(o.utterances[0].utterance.start_ms, 90u);
  EXPECT_EQ(o.utterances[0].utterance.end_ms, 900u);
  EXPECT_EQ(o.levels.back()["level"], 0.0);
}

// A new input rate makes a new resampler but keeps the segmenter, so times run on.
TEST(ProcessSource, ARateChangeKeepsTheTimeline) {
  auto chunks = stereo_chunks(quiet(1.0, 48000), 48000);
  std::vector<float> later = quiet(0.5, 44100);
  audiotest::append(later, loud(1.0, 44100));
  audiotest::append(later, quiet(1.0, 44100));
  for (auto& c : stereo_chunks(later, 44100)) chunks.push_back(std::move(c));
  const auto o = process(std::move(chunks));
  ASSERT_EQ(o.utterances.size(), 1u);
  EXPECT_NEAR(static_cast<double>(o.utterances[0].utterance.start_ms), 1500 - 210, 30);
  EXPECT_NEAR(static_cast<double>(o.utterances[0].utterance.end_ms), 2500 + 690, 30);
}

// Nobody listening for utterances, and every emit failing: the thread still reads to the end.
TEST(ProcessSource, FailedSendsAndEmitsAreIgnored) {
  std::vector<float> mono = loud(1.0, 48000);
  audiotest::append(mono, quiet(1.0, 48000));
  const auto o = process(stereo_chunks(mono, 48000), /*keep_receiver=*/false, /*emit_throws=*/true);
  EXPECT_TRUE(o.utterances.empty());
  ASSERT_EQ(o.levels.size(), 21u);
  EXPECT_EQ(o.levels.back()["level"], 0.0);
}

}  // namespace
