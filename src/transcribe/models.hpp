#pragma once
// The built-in catalogue of speech models and their files in the data folder's `models` folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace transcribe {

// One catalogue row: the model's name (also its id in the settings), the size shown to the
// user, and the SHA-256 digest of its published file.
struct SpeechModel {
  std::string name;
  std::uint32_t size_mb = 0;
  std::string sha256;  // 64 lowercase hexadecimal characters
};

// The six models, in the order the pages list them.
const std::vector<SpeechModel>& catalogue();

// Where models are fetched from and what is expected of them. The app uses the defaults; tests
// point `base` at a loopback server and give the digests (and shown sizes) of files of their own.
struct ModelSource {
  std::string base = "https://huggingface.co/ggerganov/whisper.cpp";
  std::map<std::string, std::string> digests;      // by model name, in place of the catalogue's
  std::map<std::string, std::uint32_t> sizes_mb;   // by model name, in place of the catalogue's
  std::chrono::milliseconds idle_limit{60000};     // a download that receives nothing this long fails
};

// The catalogue row for `name` (exact, case-sensitive) with the source's overrides applied, or
// "Unknown speech model: {}".
util::Result<SpeechModel> find_model(std::string_view name, const ModelSource& source = {});

// data_dir/models/ggml-{name}.bin for a catalogue name, or "Unknown speech model: {}".
util::Result<std::filesystem::path> model_path(const std::filesystem::path& data_dir, std::string_view name);

// The temporary file a download writes before it is renamed to `model_file`.
std::filesystem::path part_path(const std::filesystem::path& model_file);

struct ModelInfo {
  std::string name;
  std::uint32_t size_mb = 0;
  bool installed = false;  // the model file exists
};
util::ordered_json to_json(const ModelInfo& info);

// Every catalogue model in order, with whether its file is present (nothing else is checked).
std::vector<ModelInfo> model_list(const std::filesystem::path& data_dir, const ModelSource& source = {});

// Removes the model file; a model that is not installed is no failure. The system's error
// text when the file cannot be removed. A temporary download file is left alone.
util::Status model_delete(const std::filesystem::path& data_dir, std::string_view name);

}  // namespace transcribe
