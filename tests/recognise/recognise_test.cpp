#include "transcribe/recognise.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include "support/temp_dir.hpp"
#include "support/threads.hpp"
#include "synth.hpp"
#include "util/utf8.hpp"

using testsupport::TempDir;
using testsupport::process_threads;

namespace {

// Holds this thread to its first `n` processors (fewer when it has fewer) for one scope.
class Affinity {
 public:
  explicit Affinity(int n) {
    sched_getaffinity(0, sizeof saved_, &saved_);
    CPU_ZERO(&narrow_);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&narrow_) < n; ++cpu)
      if (CPU_ISSET(cpu, &saved_)) CPU_SET(cpu, &narrow_);
    sched_setaffinity(0, sizeof narrow_, &narrow_);
  }
  ~Affinity() { sched_setaffinity(0, sizeof saved_, &saved_); }
  int count() const { return CPU_COUNT(&narrow_); }

 private:
  cpu_set_t saved_, narrow_;
};

}  // namespace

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
  testsupport::write_file(dir / "ggml-tiny.bin", synth::build_model("header-only-tiny.bin", shape));
  struct Case {
    const char* setting;
    bool has_language;
  } cases[] = {{"en", true}, {"", false}, {"auto", false}};
  for (const auto& c : cases) {
    auto m = transcribe::load_model(dir / "ggml-tiny.bin", c.setting);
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

// The language setting as each kind of model takes it: an English-only model has no language
// to choose and ignores the setting (every utterance is still recognised); a multilingual model
// refuses a code it does not know when it is loaded, naming the setting, and takes a known one.
TEST(LoadModel, TheLanguageSettingByKindOfModel) {
  TempDir dir;
  synth::Shape shape;
  shape.text_ctx = 24;
  testsupport::write_file(dir / "ggml-tiny.en.bin", synth::build_model("header-only-tiny.en.bin", shape));
  testsupport::write_file(dir / "ggml-tiny.bin", synth::build_model("header-only-tiny.bin", shape));
  const auto refused = [](const std::string& code) {
    return "Unknown spoken language \"" + code +
           "\". Use a language code such as \"en\", or \"auto\", in Settings > Transcription.";
  };
  struct Case {
    const char* model;
    std::string setting;
    std::string error;  // empty: loads and recognises
  } cases[] = {
      {"ggml-tiny.en.bin", "EN", ""},
      {"ggml-tiny.en.bin", "english", ""},
      {"ggml-tiny.en.bin", "de", ""},
      {"ggml-tiny.bin", "EN", refused("EN")},
      {"ggml-tiny.bin", "english", refused("english")},
      {"ggml-tiny.bin", "en-US", refused("en-US")},
      {"ggml-tiny.bin", "Auto", refused("Auto")},
      {"ggml-tiny.bin", "de", ""},
      {"ggml-tiny.bin", "auto", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.setting);
    auto r = transcribe::whisper_engine().make();
    auto loaded = r->load(dir / c.model, c.setting);
    if (!c.error.empty()) {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error(), c.error);
      continue;
    }
    ASSERT_TRUE(loaded) << loaded.error();
    auto text = capture::recognise(*r, synth::test_audio(8000, 7));
    EXPECT_TRUE(text) << text.error();
  }
}

// A process held to fewer processors than the machine has recognises on that many threads: the
// count follows the CPU affinity, and the recognition starts no more threads than that.
TEST(LoadModel, TheThreadCountFollowsTheProcessorsThisProcessMayUse) {
  TempDir dir;
  synth::Shape shape;
  shape.text_ctx = 24;
  testsupport::write_file(dir / "ggml-tiny.en.bin", synth::build_model("header-only-tiny.en.bin", shape));
  Affinity held(2);
  EXPECT_EQ(transcribe::recognition_threads(), held.count());
  auto m = transcribe::load_model(dir / "ggml-tiny.en.bin", "en");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->threads, held.count());

  const std::size_t before = process_threads();
  auto text = transcribe::transcribe_raw(*m, synth::test_audio(20000, 3));
  ASSERT_TRUE(text) << text.error();
  // The calling thread takes part, so at most one more.
  EXPECT_LE(process_threads(), before + static_cast<std::size_t>(held.count()) - 1);
}
