// Spoken output with a stand-in speech tool: start, end, replace, stop, missing tool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "speech/speech.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using util::ordered_json;

// True while a process with this id exists (a zombie counts: it has not been reaped).
bool exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// A stand-in speech tool: writes its arguments, one a line, to args.<pid>, then "speaks" for
// `seconds` (exec keeps the process id, so killing the tool ends the speech).
std::string make_tool(const testsupport::TempDir& dir, const std::string& seconds) {
  auto path = dir / "speak";
  testsupport::write_file(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + dir.path().string() +
                                    "/args.$$\"\nexec sleep " + seconds + "\n");
  ::chmod(path.c_str(), 0755);
  return path.string();
}

template <class F>
Clock::duration timed(F&& f) {
  auto t0 = Clock::now();
  f();
  return Clock::now() - t0;
}

TEST(Speech, SpeaksTheTextAsWordsAndRepliesWhenItEnds) {
  testsupport::TempDir dir;
  auto tool = make_tool(dir, "0.3");
  speech::Speech s;
  // Looks like options of the tool; must reach it as the text after "--".
  const std::string text = "-v en --help \xC3\xA9t\xC3\xA9";
  auto pid = speech::start_speaking(s, tool, text);
  ASSERT_TRUE(pid) << pid.error();
  EXPECT_TRUE(s.speaking());
  auto took = timed([&] { speech::wait_for_speech(s, *pid); });
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 300ms + 2 * speech::poll_ms * 1ms + 400ms);
  EXPECT_FALSE(s.speaking());
  EXPECT_FALSE(exists(*pid));  // reaped
  EXPECT_EQ(testsupport::read_file(dir / ("args." + std::to_string(*pid))), "--\n" + text + "\n");

  // The whole command body does the same.
  EXPECT_EQ(speech::tts_speak(s, tool, "again"), ordered_json(nullptr));
  EXPECT_FALSE(s.speaking());
}

TEST(Speech, NewSpeechReplacesTheRunningOneAndStopSilencesIt) {
  testsupport::TempDir dir;
  auto tool = make_tool(dir, "30");
  speech::Speech s;

  auto first_pid = speech::start_speaking(s, tool, "first");
  ASSERT_TRUE(first_pid);
  auto first = std::async(std::launch::async, [&] { speech::wait_for_speech(s, *first_pid); });
  std::this_thread::sleep_for(200ms);

  auto second = std::async(std::launch::async, [&] { return speech::tts_speak(s, tool, "second"); });
  // The first speech is killed at once and its wait ends at its next check.
  ASSERT_EQ(first.wait_for(2 * speech::poll_ms * 1ms + 500ms), std::future_status::ready);
  EXPECT_FALSE(exists(*first_pid));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(s.speaking());
  EXPECT_EQ(second.wait_for(0ms), std::future_status::timeout);

  // Stop: the pending speak replies null (not an error), the slot is empty.
  auto took = timed([&] { EXPECT_EQ(speech::tts_stop(s), ordered_json(nullptr)); });
  EXPECT_LT(took, 1s);
  ASSERT_EQ(second.wait_for(2 * speech::poll_ms * 1ms + 500ms), std::future_status::ready);
  EXPECT_EQ(second.get(), ordered_json(nullptr));
  EXPECT_FALSE(s.speaking());

  // Nothing speaking: stop does nothing.
  EXPECT_EQ(speech::tts_stop(s), ordered_json(nullptr));
  EXPECT_FALSE(s.speaking());
}

TEST(Speech, ProcessPutBesideAnotherNeverKeepsTalking) {
  // Two texts started at the same moment may both reach the slot; the later one wins and the
  // earlier one is killed, not let go.
  speech::Speech s;
  auto a = util::spawn({"/bin/sleep", "30"});
  auto b = util::spawn({"/bin/sleep", "30"});
  ASSERT_TRUE(a && b);
  speech::keep(s, *a);
  speech::keep(s, *b);
  EXPECT_FALSE(exists(a->pid));
  EXPECT_TRUE(exists(b->pid));
  // The replaced one's watcher ends at its first check.
  EXPECT_LT(timed([&] { speech::wait_for_speech(s, a->pid); }), 2 * speech::poll_ms * 1ms + 200ms);
  EXPECT_TRUE(s.speaking());
}

TEST(Speech, SlotOwnerSilencesWhatStillSpeaks) {
  pid_t pid = -1;
  {
    speech::Speech s;
    auto c = util::spawn({"/bin/sleep", "30"});
    ASSERT_TRUE(c);
    pid = c->pid;
    speech::keep(s, *c);
  }
  EXPECT_FALSE(exists(pid));
}

TEST(Speech, ToolThatCannotStartIsReportedAndSlotStaysEmpty) {
  testsupport::TempDir dir;
  auto not_executable = dir / "speak";
  testsupport::write_file(not_executable, "#!/bin/sh\n");
  ::chmod(not_executable.c_str(), 0644);
  struct Case {
    std::optional<std::string> tool;
    std::string error;
  } cases[] = {
      {std::nullopt, "Could not start speech: No such file or directory"},  // not on PATH
      {(dir / "missing").string(), "Could not start speech: No such file or directory"},
      {not_executable.string(), "Could not start speech: Permission denied"},
  };
  speech::Speech s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool.value_or("(none)"));
    auto r = speech::tts_speak(s, c.tool, "hello");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_FALSE(s.speaking());
  }
}

TEST(Speech, FailedStartStillSilencesThePreviousSpeech) {
  testsupport::TempDir dir;
  auto tool = make_tool(dir, "30");
  speech::Speech s;
  auto pid = speech::start_speaking(s, tool, "long");
  ASSERT_TRUE(pid);
  EXPECT_FALSE(speech::start_speaking(s, (dir / "missing").string(), "next"));
  EXPECT_FALSE(exists(*pid));
  EXPECT_FALSE(s.speaking());
}

}  // namespace
