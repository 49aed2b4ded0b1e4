/*
 * Keeps at most one speech process in a slot guarded by a mutex. start_speaking empties the slot,
 * spawns the tool and stores the child with keep; wait_for_speech then polls that child until it
 * ends, or until another thread stops or replaces it.
 */
#include "speech/speech.hpp"

#include <cerrno>
#include <chrono>
#include <fmt/format.h>
#include <thread>

#include "util/fs.hpp"

namespace speech {

namespace {

// A speech tool that ignores SIGTERM still ends quickly: SIGKILL follows after this grace.
constexpr int kill_grace_ms = 200;

}  // namespace

Speech::~Speech() { stop_speaking(*this); }

bool Speech::speaking() const {
  std::lock_guard<std::mutex> lock(m_);
  return child_.has_value();
}

std::optional<std::string> default_tool() { return util::find_program("espeak-ng"); }

util::Result<util::Child> spawn_speech(const std::string& tool, const std::string& text) {
  return util::spawn({tool, "--", text}, /*quiet=*/false);
}

void stop_speaking(Speech& s) {
  std::lock_guard<std::mutex> lock(s.m_);
  if (!s.child_) return;
  util::Child c = *s.child_;
  s.child_.reset();
  // The lock is still held here, so speaking() and the other functions wait until the process is
  // gone, which can take the whole grace period.
  util::kill_and_wait(c, kill_grace_ms);
}

void keep(Speech& s, util::Child c) {
  std::lock_guard<std::mutex> lock(s.m_);
  // start_speaking does not hold the lock while it spawns, so two calls can both find the slot
  // empty; the later keep ends the earlier child.
  if (s.child_) util::kill_and_wait(*s.child_, kill_grace_ms);
  s.child_ = c;
}

void wait_for_speech(Speech& s, pid_t pid) {
  for (;;) {
    // Sleeping before the lock is taken leaves the slot free between polls, so stop_speaking can
    // get in.
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    std::lock_guard<std::mutex> lock(s.m_);
    if (!s.child_ || s.child_->pid != pid) return;  // stopped or replaced
    if (util::try_wait(*s.child_)) {                // ended (and reaped), or the check failed
      s.child_.reset();
      return;
    }
  }
}

util::Result<pid_t> start_speaking(Speech& s, const std::optional<std::string>& tool, const std::string& text) {
  // The old speech is silenced first, so it stays silent even when the new start fails.
  stop_speaking(s);
  auto child = tool ? spawn_speech(*tool, text) : util::Result<util::Child>(util::fail(util::errno_text(ENOENT)));
  if (!child) return util::fail(fmt::format("Could not start speech: {}", child.error()));
  pid_t pid = child->pid;
  keep(s, *child);
  return pid;
}

util::Result<util::ordered_json> tts_speak(Speech& s, const std::optional<std::string>& tool, const std::string& text) {
  auto pid = start_speaking(s, tool, text);
  if (!pid) return util::fail(pid.error());
  wait_for_speech(s, *pid);
  return util::ordered_json(nullptr);
}

util::Result<util::ordered_json> tts_stop(Speech& s) {
  stop_speaking(s);
  return util::ordered_json(nullptr);
}

}  // namespace speech
