#pragma once
// The speech engine as the capture sees it: a recogniser loaded once per capture with the model
// file chosen in the settings, then asked for the text of each utterance on the transcriber
// thread alone. The engine is plugged in through `Engine`; without one a capture cannot start.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace capture {

class Recogniser {
 public:
  virtual ~Recogniser() = default;
  // Loads the model file for `language` ("" or "auto": the engine detects the language of each
  // utterance; an English-only model ignores it). The user's text on failure ("Speech model not
  // downloaded yet. ...", or a language code that a multilingual model does not know).
  virtual util::Status load(const std::filesystem::path& model_file, const std::string& language) = 0;
  // The engine's text for 16 kHz mono samples (never fewer than `min_samples`): its segment
  // texts joined as they come, brackets and spacing untouched. The user's text on failure.
  virtual util::Result<std::string> transcribe(const std::vector<float>& samples) = 0;
};

// Makes a new, unloaded recogniser.
using RecogniserFactory = std::function<std::unique_ptr<Recogniser>()>;

struct Engine {
  RecogniserFactory make;  // empty: no engine in this build
};

// Shorter utterances are padded with zeros to this many samples (1.1 s) before recognition.
inline constexpr std::size_t min_samples = 17600;

inline constexpr const char* no_engine_text = "Speech recognition is not available in this build.";

// The recogniser's text for one utterance: padded to `min_samples`, then cleaned.
util::Result<std::string> recognise(Recogniser& r, const std::vector<float>& samples);

// Drops every part in brackets or parentheses (one nesting depth for both kinds, never below
// zero), then joins the remaining words with single blanks. Ill-formed UTF-8 is replaced first.
std::string clean_text(std::string_view raw);

}  // namespace capture
