#pragma once
// Downloading a catalogue model: streamed into its temporary file with the digest computed on
// the way, checked, and only then given its final name.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "http/client.hpp"
#include "transcribe/models.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace transcribe {

// The payload of "model:progress".
struct ModelProgress {
  std::string name;
  std::uint64_t received = 0;  // bytes so far
  std::uint64_t total = 0;     // the announced length, 0 when none was announced
};
util::ordered_json to_json(const ModelProgress& p);

// Counts received bytes and says when a progress report is due: once more than 1,000,000 bytes
// have arrived since the last one.
class ProgressMeter {
 public:
  ProgressMeter(std::string name, std::uint64_t total) : name_(std::move(name)), total_(total) {}
  std::optional<ModelProgress> add(std::uint64_t bytes);
  // The closing report: total set to what was received.
  ModelProgress finish() const { return {name_, received_, received_}; }
  std::uint64_t received() const { return received_; }
  std::uint64_t total() const { return total_; }

 private:
  std::string name_;
  std::uint64_t total_;
  std::uint64_t received_ = 0;
  std::uint64_t reported_ = 0;
};

// The models being downloaded right now, so that one model never has two writers of its
// temporary file.
class Downloads {
 public:
  bool claim(const std::string& name);  // false when it is already being downloaded
  void release(const std::string& name);

 private:
  std::mutex m_;
  std::set<std::string> names_;
};

using ProgressFn = std::function<void(const ModelProgress&)>;

// The address of a model's file: {base}/resolve/main/ggml-{name}.bin.
std::string download_url(const ModelSource& source, std::string_view name);

// Downloads the model `name` into data_dir/models. Failures are the user's message texts.
util::Status model_download(const http::Client& client, const std::filesystem::path& data_dir,
                            std::string_view name, const ModelSource& source, Downloads& running,
                            const ProgressFn& on_progress);

}  // namespace transcribe
