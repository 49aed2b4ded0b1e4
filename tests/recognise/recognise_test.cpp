#include "transcribe/recognise.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "synth.hpp"
#include "util/utf8.hpp"

using testsupport::TempDir;

TEST(LoadModel, FailureTexts) {
  TempDir dir;
  auto missing = transcribe::load_model(dir / "ggml-base.en.bin", "en");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Speech model not downloaded yet. Download one in Settings > Transcription.");

  testsupport::write_file(dir / "ggml-x.bin", "not a model at all");
  auto foreign = transcribe::load_model(dir / "ggml-x.bin", "en");
  ASSERT_FALSE(foreign);
  EXPECT_TRUE(foreign.error().starts_with("Could not load speech model: ")) << foreign.error();

  auto bad_path = transcribe::load_model(std::filesystem::path(dir.path().string() + "/\xff.bin"), "en");
  ASSERT_FALSE(bad_path);  // no such file comes first
}

TEST(LoadModel, LanguageThreadsAndARecognitionThroughTheCapturePath) {
  TempDir dir;
  synth::Shape shape;
  shape.text_ctx = 24;  // short decoding runs
  testsupport::write_file(dir / "ggml-tiny.en.bin", synth::build_model("header-only-tiny.en.bin", shape));
  struct Case {
    const char* setting;
    bool has_language;
  } cases[] = {{"en", true}, {"", false}, {"auto", false}, {"Auto", true}};
  for (const auto& c : cases) {
    auto m = transcribe::load_model(dir / "ggml-tiny.en.bin", c.setting);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->language.has_value(), c.has_language) << c.setting;
    EXPECT_GE(m->threads, 1);
    EXPECT_LE(m->threads, 8);
  }

  auto engine = transcribe::whisper_engine();
  auto r = engine.make();
  ASSERT_TRUE(r->load(dir / "ggml-tiny.en.bin", "en"));
  // A short utterance is padded by the capture's path; random weights say whatever they say,
  // but the text comes back cleaned and well-formed.
  auto text = capture::recognise(*r, synth::test_audio(8000, 7));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->find("  "), std::string::npos);
  EXPECT_TRUE(util::is_valid_utf8(*text));
}
