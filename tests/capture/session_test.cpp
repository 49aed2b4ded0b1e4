// The capture's life with sources and a recogniser that the tests supply: the refusals, the
// ready handshake and its time-out, the thread list, a stop that drains the pipeline, and the
// capture commands through the dispatcher.
#include <gtest/gtest.h>

#include "capture/runtime.hpp"
#include "util/time.hpp"
#include "fakes.hpp"

using namespace capturetest;

namespace {

std::string last_log_line(Core& c) {
  auto lines = c.call("diag_recent", {{"lines", 1}})["value"];
  return lines.empty() ? "" : lines.back().get<std::string>();
}

}  // namespace

// Refusals reply the user's text, leave nothing running and emit nothing.
TEST(CaptureStart, RefusalsReplyTheirTextAndEmitNothing) {
  struct Case {
    const char* name;
    util::json args;
    std::function<void(Core&)> arrange;
    std::string error;
  };
  const std::vector<Case> cases{
      {"no consent and no source", options_json(false, false, false, false), nullptr,
       "Capture needs your confirmation that recording and transcription are permitted."},
      {"no source", options_json(false, false), nullptr, "Choose at least one audio source."},
      {"missing field", {{"options", {{"session_id", "x"}, {"mic", true}, {"system", false}, {"consent", true}}}},
       nullptr, ""},
      {"no engine", options_json(true, false), [](Core& c) { c.state->services.recognition = {}; },
       capture::no_engine_text},
      {"odd model name", options_json(true, false),
       [](Core& c) { c.state->settings.with([](Settings& s) { s.whisper_model = "../x"; }); },
       "Unknown speech model: ../x"},
      {"model not loadable", options_json(true, false),
       [](Core& c) { c.script->load_failure = "Could not load speech model: bad magic"; },
       "Could not load speech model: bad magic"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Core c;
    if (tc.arrange) tc.arrange(c);
    auto r = c.call("capture_start", tc.args);
    ASSERT_FALSE(r.value("ok", true));
    if (!tc.error.empty()) EXPECT_EQ(r["error"], tc.error);
    else EXPECT_NE(r["error"].get<std::string>().find("persist"), std::string::npos) << r;
    EXPECT_TRUE(c.events("capture:state").empty());
    EXPECT_EQ(c.thread_count(), 0u);
    EXPECT_EQ(c.script->alive.load(), 0);
  }
}

// The model of the settings is loaded from the models folder with the language setting.
TEST(CaptureStart, LoadsTheChosenModelWithTheLanguage) {
  Core c;
  c.state->settings.with([](Settings& s) {
    s.whisper_model = "tiny.en";
    s.language = "auto";
  });
  FakeSource mic;
  ASSERT_TRUE(capture::start(*c.state, c.emit, options(true, false), {mic.body(), nullptr, 1s}));
  EXPECT_EQ(c.script->loaded_file, c.state->data_dir / "models" / "ggml-tiny.en.bin");
  EXPECT_EQ(c.script->loaded_language, "auto");
  EXPECT_EQ(c.script->alive.load(), 1);
  capture::stop(*c.state, c.emit);
  EXPECT_EQ(c.script->alive.load(), 0);  // released with the transcriber
}

// A failing first source stops the start before the next one; a silent or late one times out.
TEST(CaptureStart, SourceFailuresAndTimeOuts) {
  struct Case {
    const char* name;
    bool mic_on;
    util::Status mic_answer;
    std::chrono::milliseconds system_delay;
    bool system_answers;
    std::string error;
    int system_runs;
  };
  const std::vector<Case> cases{
      {"microphone refuses", true, util::fail("No microphone found. Connect one and check Sound settings."), 0ms, true,
       "No microphone found. Connect one and check Sound settings.", 0},
      {"system audio answers too late", true, {}, 700ms, true, "Timed out starting system capture.", 1},
      {"system audio ends without answering", false, {}, 0ms, false, "Timed out starting system capture.", 1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Core c;
    FakeSource mic, system;
    const capture::Setup setup{mic.body(tc.mic_answer), system.body({}, tc.system_delay, {}, tc.system_answers), 300ms};
    auto r = capture::start(*c.state, c.emit, options(tc.mic_on, true), setup);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), tc.error);
    EXPECT_EQ(system.ran->load(), tc.system_runs);
    // Every thread has ended before the reply, the model is released, the slot is empty.
    EXPECT_EQ(*system.ended, tc.system_runs == 1);
    EXPECT_EQ(c.script->alive.load(), 0);
    EXPECT_FALSE(capture::status(*c.state).active);
    EXPECT_TRUE(c.events("capture:state").empty());
  }
}

TEST(CaptureStart, ThreadListAndSecondStart) {
  Core c;
  FakeSource mic, system;
  const auto before = util::now_ms();
  auto first = capture::start(*c.state, c.emit, options(false, true), {mic.body(), system.body({}, 200ms), 2s});
  ASSERT_TRUE(first);
  EXPECT_EQ(c.thread_count(), 3u);  // system source, its processing, the transcriber
  EXPECT_GE(first->started_at, before + 200);  // stamped once the source was ready
  EXPECT_EQ(util::dump(capture::to_json(*first)),
            R"({"active":true,"session_id":"s1","mic":false,"system":true,"started_at":)" +
                std::to_string(first->started_at) + "}");

  auto second = capture::start(*c.state, c.emit, options(true, true, false, true, "s2"), {mic.body(), system.body(), 2s});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Audio capture is already running. Stop it first.");
  EXPECT_EQ(capture::status(*c.state), *first);
  EXPECT_EQ(mic.ran->load(), 0);
  EXPECT_EQ(c.events("capture:state").size(), 1u);
  EXPECT_EQ(last_log_line(c).substr(20), "audio capture started");
  capture::stop(*c.state, c.emit);
}

// Speech queued when the stop comes is still recognised and reported, each segment before the
// inactive state; the ids of an unstored capture run -1, -2, ... across both speakers.
TEST(CaptureStop, DrainsQueuedSpeechBeforeTheInactiveState) {
  Core c;
  c.script->delay = 150ms;
  FakeSource mic, system;
  auto r = capture::start(*c.state, c.emit, options(true, true),
                          {mic.body({}, 0ms, speech_like(2)), system.body({}, 0ms, speech_like(1)), 2s});
  ASSERT_TRUE(r);
  ASSERT_TRUE(c.out.wait_for("main", [](const std::vector<util::json>& ms) {
    int levels = 0;
    for (const auto& m : ms) levels += m.value("event", "") == "audio:level";
    return levels >= 2;
  }));
  const auto stopped = c.call("capture_stop");
  EXPECT_EQ(stopped["value"], util::json::parse(R"({"active":false,"session_id":"","mic":false,"system":false,"started_at":0})"));

  const auto segments = c.events("transcript:segment");
  ASSERT_EQ(segments.size(), 3u);
  std::map<std::string, int> per_speaker;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    EXPECT_EQ(segments[i]["id"], -static_cast<int>(i + 1));
    EXPECT_EQ(segments[i]["session_id"], "s1");
    ++per_speaker[segments[i]["speaker"]];
  }
  EXPECT_EQ(per_speaker, (std::map<std::string, int>{{"You", 2}, {"Others", 1}}));
  auto seq = c.sequence({"transcript:segment", "capture:state"});
  ASSERT_EQ(seq.size(), 5u);
  EXPECT_EQ(seq.front(), "capture:state");
  EXPECT_EQ(seq.back(), "capture:state");
  EXPECT_EQ(c.events("capture:state").back()["active"], false);
  // Each source ends with a level of 0.
  std::map<std::string, double> last_level;
  for (const auto& l : c.events("audio:level")) last_level[l["source"]] = l["level"];
  EXPECT_EQ(last_level, (std::map<std::string, double>{{"mic", 0.0}, {"system", 0.0}}));
  EXPECT_EQ(*mic.ended && *system.ended, true);
  EXPECT_EQ(c.thread_count(), 0u);
}

TEST(CaptureStop, WithNothingRunningStillEmitsAndLogs) {
  Core c;
  const auto r = c.call("capture_stop");
  EXPECT_EQ(r["value"]["active"], false);
  ASSERT_EQ(c.events("capture:state").size(), 1u);
  EXPECT_EQ(c.events("capture:state")[0], r["value"]);
  EXPECT_EQ(last_log_line(c).substr(20), "audio capture stopped");
}

// The tray's hooks reach the running capture; its stop reports the inactive state.
TEST(CaptureStop, TrayHooksSeeAndStopTheCapture) {
  Core c;
  FakeSource mic;
  ASSERT_FALSE(c.state->services.capture_running());
  ASSERT_TRUE(capture::start(*c.state, c.emit, options(true, false), {mic.body(), nullptr, 1s}));
  EXPECT_TRUE(c.state->services.capture_running());
  c.state->services.stop_capture();
  EXPECT_FALSE(c.state->services.capture_running());
  EXPECT_TRUE(*mic.ended);
  EXPECT_EQ(c.events("capture:state").back()["active"], false);
}

// While a start waits for a slow source, a status query does not hold up the main thread; it
// answers once the start is done, with the started capture.
TEST(CaptureStatus, WaitsForAStartOffTheMainThread) {
  Core c;
  FakeSource mic;
  std::thread starter([&] {
    EXPECT_TRUE(capture::start(*c.state, c.emit, options(true, false), {mic.body({}, 800ms), nullptr, 5s}));
  });
  while (mic.ran->load() == 0) std::this_thread::sleep_for(5ms);
  const auto t0 = std::chrono::steady_clock::now();
  const auto id = c.send("capture_status");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 100ms);  // the dispatcher did not wait
  EXPECT_TRUE(c.out.reply("main", c.send("app_info"), 1s).value("ok", false));
  const auto status = c.out.reply("main", id, 5s);
  starter.join();
  EXPECT_EQ(status["value"]["active"], true);
  EXPECT_EQ(status["value"]["session_id"], "s1");
}
