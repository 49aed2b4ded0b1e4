#pragma once
// The test host's speech engine: every utterance is answered with the next text of a script
// set by the test-only command `test_recogniser_script` {texts: [...]}, or with "utterance N"
// (N counting the utterances heard since the host started) once the script is used up.
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/recogniser.hpp"
#include "command/command.hpp"
#include "lib/app_state.hpp"

namespace hosttest {

struct RecogniserScript {
  std::mutex m;
  std::deque<std::string> texts;
  std::size_t heard = 0;

  std::string next() {
    std::lock_guard<std::mutex> lock(m);
    ++heard;
    if (texts.empty()) return "utterance " + std::to_string(heard);
    std::string t = std::move(texts.front());
    texts.pop_front();
    return t;
  }
};

class ScriptedRecogniser : public capture::Recogniser {
 public:
  explicit ScriptedRecogniser(std::shared_ptr<RecogniserScript> s) : s_(std::move(s)) {}
  // Any model name of the catalogue loads, whether or not its file is there.
  util::Status load(const std::filesystem::path&, const std::string&) override { return {}; }
  util::Result<std::string> transcribe(const std::vector<float>&) override { return s_->next(); }

 private:
  std::shared_ptr<RecogniserScript> s_;
};

// Installs the engine and the command that scripts it.
inline void install_scripted_recogniser(cmd::Dispatcher& d, AppState& app) {
  auto script = std::make_shared<RecogniserScript>();
  app.services.recognition.make = [script] { return std::make_unique<ScriptedRecogniser>(script); };
  d.add("test_recogniser_script", cmd::Mode::Main, [script](cmd::Call& c) -> cmd::Reply {
    std::deque<std::string> texts;
    for (const auto& t : c.args.any("texts")) {
      if (!t.is_string()) return util::fail("test_recogniser_script: texts must be strings");
      texts.push_back(t.get<std::string>());
    }
    std::lock_guard<std::mutex> lock(script->m);
    script->texts = std::move(texts);
    return cmd::null_reply();
  });
}

}  // namespace hosttest
