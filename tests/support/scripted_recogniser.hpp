#pragma once
// A recogniser that answers from a script shared by the test and every recogniser the engine
// makes: the scripted answers in order, then "utterance N" (N counting the utterances heard).
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/recogniser.hpp"

namespace testsupport {

struct RecogniserScript {
  std::mutex m;
  std::deque<util::Result<std::string>> answers;  // used in order; then "utterance N"
  std::vector<std::size_t> heard;                 // sample count of each utterance
  std::filesystem::path loaded_file;
  std::string loaded_language;
  std::optional<std::string> load_failure;
  std::chrono::milliseconds delay{0};  // per recognition
  std::atomic<int> alive{0};           // recognisers not yet released
};

class ScriptedRecogniser : public capture::Recogniser {
 public:
  explicit ScriptedRecogniser(std::shared_ptr<RecogniserScript> s) : s_(std::move(s)) { ++s_->alive; }
  ~ScriptedRecogniser() override { --s_->alive; }
  util::Status load(const std::filesystem::path& file, const std::string& language) override {
    std::lock_guard<std::mutex> lock(s_->m);
    s_->loaded_file = file;
    s_->loaded_language = language;
    if (s_->load_failure) return util::fail(*s_->load_failure);
    return {};
  }
  util::Result<std::string> transcribe(const std::vector<float>& samples) override {
    std::this_thread::sleep_for(s_->delay);
    std::lock_guard<std::mutex> lock(s_->m);
    s_->heard.push_back(samples.size());
    if (s_->answers.empty()) return "utterance " + std::to_string(s_->heard.size());
    auto a = s_->answers.front();
    s_->answers.pop_front();
    return a;
  }

 private:
  std::shared_ptr<RecogniserScript> s_;
};

inline capture::Engine scripted_engine(std::shared_ptr<RecogniserScript> s) {
  return capture::Engine{[s] { return std::make_unique<ScriptedRecogniser>(s); }};
}

}  // namespace testsupport
