// A persisted capture on the Whisper engine, fed with recorded speech through the test
// environment's sound server and driven by the capture commands: every utterance the signal
// chain predicts becomes one stored segment and one "transcript:segment", in order. A random
// model says random words; with TOLVIK_TEST_MODEL naming a real model file the words are the
// spoken ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "fakes.hpp"
#include "pulse_support.hpp"
#include "support/sound.hpp"
#include "support/temp_dir.hpp"
#include "synth.hpp"
#include "transcribe/models.hpp"
#include "transcribe/recognise.hpp"

using namespace capturetest;
using namespace audiotest;

namespace {

// Lower case, letters, digits and single blanks; "10" is read as "ten".
std::string words(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (std::isalnum(c)) out += static_cast<char>(std::tolower(c));
    else if (!out.empty() && out.back() != ' ') out += ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  std::string read;
  std::size_t at = 0;
  while (at <= out.size()) {
    std::size_t end = out.find(' ', at);
    if (end == std::string::npos) end = out.size();
    const std::string w = out.substr(at, end - at);
    if (!read.empty()) read += ' ';
    read += w == "10" ? "ten" : w;
    at = end + 1;
  }
  return read;
}

using testsupport::has_level;

// A small random model that answers with text (not timestamps alone) for speech.
std::string synthetic_model() {
  synth::Shape s;
  s.enc_layers = 1;
  s.dec_layers = 1;
  s.text_ctx = 32;
  s.timestamp_scale = 0.8f;  // lower scales let a random model end on timestamps alone
  s.seed = 3;
  return synth::build_model("header-only-tiny.en.bin", s);
}

}  // namespace

TEST(CaptureSpeech, PersistedSegmentsInOrderOnTheWhisperEngine) {
  if (pactl({"info"}).empty()) GTEST_SKIP() << "no sound server (run inside scripts/test-env)";
  const char* real = std::getenv("TOLVIK_TEST_MODEL");
  const bool real_model = real && *real;

  Core c;
  c.state->services.recognition = transcribe::whisper_engine();
  // The file of the model the settings name (base.en unless changed).
  auto file = transcribe::model_path(c.state->data_dir, c.state->settings.get().whisper_model);
  ASSERT_TRUE(file) << file.error();
  std::filesystem::create_directories(file->parent_path());
  if (real_model) {
    std::filesystem::create_symlink(std::filesystem::absolute(real), *file);
  } else {
    testsupport::write_file(*file, synthetic_model());
  }

  const auto expected = predict(read_s16(goforward, false), 16000, 0);
  ASSERT_FALSE(expected.empty());
  auto started = c.call("capture_start", options_json(true, false, true, true, "talk-1"), 60s);
  ASSERT_TRUE(started.value("ok", false)) << started;
  ASSERT_TRUE(c.out.wait_for("main", [](const auto& ms) { return has_level(ms, "mic"); }));
  ASSERT_EQ(play({"-d", "mic_feed", "--raw", "--rate=16000", "--channels=1", "--format=s16le", goforward}), 0);
  std::this_thread::sleep_for(1500ms);  // the quiet that ends the last utterance
  auto stopped = c.call("capture_stop", util::json::object(), 120s);
  ASSERT_TRUE(stopped.value("ok", false)) << stopped;

  const auto segments = c.events("transcript:segment");
  auto rows = c.state->storage->seg_list("talk-1");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(segments.size(), expected.size());
  ASSERT_EQ(rows->size(), expected.size());
  std::int64_t previous_id = 0;
  std::uint64_t previous_end = 0;
  std::string heard;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& s = segments[i];
    const auto& row = (*rows)[i];
    EXPECT_EQ(s["id"], row.id);
    EXPECT_GT(row.id, previous_id);
    EXPECT_EQ(row.session_id, "talk-1");
    EXPECT_EQ(s["speaker"], "You");
    EXPECT_EQ(row.speaker, "You");
    EXPECT_EQ(s["text"], row.text);
    EXPECT_FALSE(row.text.empty());
    EXPECT_EQ(row.text.find("  "), std::string::npos);
    const auto start = s["start_ms"].get<std::uint64_t>(), end = s["end_ms"].get<std::uint64_t>();
    EXPECT_EQ(static_cast<std::int64_t>(start), row.start_ms);
    EXPECT_EQ(static_cast<std::int64_t>(end), row.end_ms);
    EXPECT_GE(start, previous_end);
    EXPECT_NEAR(static_cast<double>(end - start), static_cast<double>(expected[i].end_ms - expected[i].start_ms), 120);
    previous_id = row.id;
    previous_end = end;
    heard += row.text + " ";
  }
  const auto seq = c.sequence({"capture:state", "transcript:segment"});
  ASSERT_EQ(seq.size(), expected.size() + 2);
  EXPECT_EQ(seq.front(), "capture:state");
  EXPECT_EQ(seq.back(), "capture:state");

  if (real_model) {
    const std::string said = words(heard);
    EXPECT_NE(said.find("go forward ten meters"), std::string::npos) << heard;
  } else {
    std::cout << "synthetic model heard: " << heard << "\n";
  }
}

// A language code that the multilingual model does not know stops the start with the setting's
// text, before any source opens: nothing is emitted and nothing is left running.
TEST(CaptureSpeech, AnUnknownLanguageIsRefusedAtTheStart) {
  Core c;
  c.state->services.recognition = transcribe::whisper_engine();
  c.state->settings.with([](Settings& s) {
    s.whisper_model = "base";
    s.language = "english";
  });
  auto file = transcribe::model_path(c.state->data_dir, "base");
  ASSERT_TRUE(file) << file.error();
  std::filesystem::create_directories(file->parent_path());
  synth::Shape shape;
  shape.text_ctx = 24;
  testsupport::write_file(*file, synth::build_model("header-only-tiny.bin", shape));

  auto r = c.call("capture_start", options_json(true, true), 60s);
  EXPECT_EQ(r["error"], "Unknown spoken language \"english\". Use a language code such as \"en\", or \"auto\", in "
                        "Settings > Transcription.");
  EXPECT_TRUE(c.events("capture:state").empty());
  EXPECT_TRUE(c.events("audio:level").empty());
  EXPECT_EQ(c.thread_count(), 0u);
}
