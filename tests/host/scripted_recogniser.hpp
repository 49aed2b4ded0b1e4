#pragma once
// The test host's speech engine: every utterance is answered with the next text of a script
// set by the test-only command `test_recogniser_script` {texts: [...]}, or with "utterance N"
// (N counting the utterances heard since the host started) once the script is used up.
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "command/command.hpp"
#include "lib/app_state.hpp"
#include "support/scripted_recogniser.hpp"

namespace hosttest {

// Installs the engine and the command that scripts it.
inline void install_scripted_recogniser(cmd::Dispatcher& d, AppState& app) {
  auto script = std::make_shared<testsupport::RecogniserScript>();
  app.services.recognition.make = [script] { return std::make_unique<testsupport::ScriptedRecogniser>(script); };
  d.add("test_recogniser_script", cmd::Mode::Main, [script](cmd::Call& c) -> cmd::Reply {
    std::deque<util::Result<std::string>> texts;
    for (const auto& t : c.args.any("texts")) {
      if (!t.is_string()) return util::fail("test_recogniser_script: texts must be strings");
      texts.push_back(t.get<std::string>());
    }
    std::lock_guard<std::mutex> lock(script->m);
    script->answers = std::move(texts);
    return cmd::null_reply();
  });
}

}  // namespace hosttest
