#pragma once
// Spoken output: one text at a time through the system's speech tool (espeak-ng), started
// from an argument vector; a new text silences the previous one, and a silenced or replaced
// speech process is always killed and reaped.
#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>

#include "util/child.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace speech {

// The running speech process of the application (AppState.speech): empty at start, set by
// tts_speak, emptied by stop_speaking and by the watcher once the process has ended.
class Speech {
 public:
  Speech() = default;
  ~Speech();  // kills and reaps a process still speaking
  Speech(const Speech&) = delete;
  Speech& operator=(const Speech&) = delete;

  // Whether a speech process is held (for the resource snapshot).
  bool speaking() const;

 private:
  friend void stop_speaking(Speech&);
  friend void keep(Speech&, util::Child);
  friend void wait_for_speech(Speech&, pid_t);
  mutable std::mutex m_;
  std::optional<util::Child> child_;
};

// How often the watcher looks at the speech process.
inline constexpr int poll_ms = 80;

// The speech tool: "espeak-ng" found on PATH, or nothing.
std::optional<std::string> default_tool();

// Starts `tool` with exactly the arguments "--" and the text (so a text that begins with "-"
// is spoken, not read as an option), with the app's own standard output and errors; does not
// wait. Fails with the system's text.
util::Result<util::Child> spawn_speech(const std::string& tool, const std::string& text);

// Takes the process out of the slot and, when there was one, kills and reaps it (under the lock).
void stop_speaking(Speech& s);

// Puts a new process in the slot. Should another one be there (two texts started at once),
// that one is killed and reaped too, so no replaced speech goes on talking.
void keep(Speech& s, util::Child c);

// Polls every poll_ms until the slot no longer holds `pid` (stopped or replaced) or the process
// has ended (it is then reaped and the slot emptied). Blocks: run it on the blocking pool.
void wait_for_speech(Speech& s, pid_t pid);

// The first steps of tts_speak: silence what speaks, start the tool, keep the new process.
// Returns its id, or "Could not start speech: {}". With no tool given, the system's text for a
// missing program fills the braces.
util::Result<pid_t> start_speaking(Speech& s, const std::optional<std::string>& tool, const std::string& text);

// The bodies of the two commands; results are the command replies (null) or error texts.
// tts_speak's wrapper calls start_speaking, then runs wait_for_speech on the blocking pool and
// awaits it (a failure of that task is the reply's error), then replies null. For a wrapper
// that runs the whole body as one blocking task, `tts_speak` does all of it.
util::Result<util::ordered_json> tts_speak(Speech& s, const std::optional<std::string>& tool, const std::string& text);
util::Result<util::ordered_json> tts_stop(Speech& s);

}  // namespace speech
