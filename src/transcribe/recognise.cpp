/*
 * Loads a Whisper model and turns audio samples into text, behind the capture::Recogniser
 * interface. whisper_engine supplies a factory; a recogniser made by it needs a successful load
 * before transcribe, and then reuses the same context, state and thread count for its utterances.
 */
#include "transcribe/recognise.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>

#include "util/cpus.hpp"
#include "util/utf8.hpp"

namespace transcribe {

// Limited to 8 threads, with 4 when the CPU count is unknown: 16 CPUs give 8, 2 give 2.
int recognition_threads() {
  const unsigned n = util::usable_cpus();
  if (n == 0) return 4;
  return static_cast<int>(std::min(n, 8u));
}

// The file is checked first so that a missing model gets advice instead of a loader error. The
// language stays unset for automatic detection and for English-only models.
util::Result<LoadedModel> load_model(const std::filesystem::path& file, const std::string& language) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0)
    return util::fail("Speech model not downloaded yet. Download one in Settings > Transcription.");
  if (!util::is_valid_utf8(file.string())) return util::fail("Model path is not valid UTF-8");
  auto ctx = whisper::load_context(file.string());
  if (!ctx) return util::fail("Could not load speech model: " + ctx.error());
  LoadedModel m;
  m.context.emplace(std::move(*ctx));
  // Made from the context already stored in m, so the context has to be loaded and in place first.
  auto state = whisper::make_state(*m.context);
  if (!state) return util::fail("Could not start speech model: " + state.error());
  m.state.emplace(std::move(*state));
  m.threads = recognition_threads();
  // An English-only model has no language to choose: the setting does not apply to it. For a
  // multilingual one an unknown code is refused here, once, rather than failing every utterance.
  if (language.empty() || language == "auto" || !m.context->multilingual()) return m;
  if (!whisper::known_language(language))
    return util::fail(fmt::format(
        "Unknown spoken language \"{}\". Use a language code such as \"en\", or \"auto\", in Settings > Transcription.",
        language));
  m.language = language;
  return m;
}

// The state is reused between calls, so no_context keeps earlier text from influencing this
// utterance. An unset language is passed as empty text.
util::Result<std::string> transcribe_raw(LoadedModel& m, const std::vector<float>& samples) {
  whisper::FullParams p;
  p.n_threads = m.threads;
  p.language = m.language.value_or("");
  p.no_context = true;
  p.suppress_blank = true;
  if (auto r = whisper::full(*m.state, p, samples.data(), samples.size()); !r)
    return util::fail("Transcription failed: " + r.error());
  std::string joined;
  // Segments are joined without a separator and not trimmed; with no segments the result is an
  // empty string, not an error.
  for (int i = 0; i < whisper::n_segments(*m.state); ++i) joined += whisper::segment_text(*m.state, i);
  return joined;
}

namespace {

class WhisperRecogniser : public capture::Recogniser {
 public:
  util::Status load(const std::filesystem::path& model_file, const std::string& language) override {
    auto m = load_model(model_file, language);
    if (!m) return util::fail(m.error());
    // Replaced only after a complete load, so a failed one keeps the previous model usable. Until
    // then both models are in memory.
    model_ = std::move(*m);
    return {};
  }
  util::Result<std::string> transcribe(const std::vector<float>& samples) override {
    // Covers a call before the first successful load, when the optional is still empty.
    if (!model_) return util::fail("Transcription failed: no speech model is loaded");
    return transcribe_raw(*model_, samples);
  }

 private:
  std::optional<LoadedModel> model_;
};

}  // namespace

// Each call of the factory makes a separate recogniser with no model loaded.
capture::Engine whisper_engine() {
  return capture::Engine{[] { return std::unique_ptr<capture::Recogniser>(new WhisperRecogniser()); }};
}

}  // namespace transcribe
