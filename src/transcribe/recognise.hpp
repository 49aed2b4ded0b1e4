#pragma once
// Speech recognition of one utterance with the speech model chosen in the settings, on the
// Whisper engine of src/whisper.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "capture/recogniser.hpp"
#include "util/result.hpp"
#include "whisper/whisper.hpp"

namespace transcribe {

struct LoadedModel {
  // none: the engine detects each utterance's language (English-only models: always none)
  std::optional<std::string> language;
  std::optional<whisper::Context> context;
  std::optional<whisper::State> state;
  int threads = 4;
};

// Threads per recognition: the processors this process may use, at most 8; 4 when unknown.
int recognition_threads();

// Loads the model file and one decoding state for the language setting; the user's text on
// failure (a multilingual model refuses a language code it does not know).
util::Result<LoadedModel> load_model(const std::filesystem::path& file, const std::string& language);

// The segment texts of one recognition joined as they come (bytes, not yet cleaned).
util::Result<std::string> transcribe_raw(LoadedModel& m, const std::vector<float>& samples);

// The engine as the capture plugs it in.
capture::Engine whisper_engine();

}  // namespace transcribe
