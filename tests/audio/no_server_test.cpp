// The sources when the sound server is absent or never answers: the user's texts, promptly.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "audio/mic_source.hpp"
#include "audio/system_source.hpp"
#include "pulse_support.hpp"
#include "support/temp_dir.hpp"

using namespace std::chrono_literals;

namespace {

const std::string system_unavailable =
    "System audio unavailable. Check that the sound server runs and an output device is chosen in your sound "
    "settings.";

struct Outcome {
  util::Status answer;
  std::chrono::milliseconds took;
  bool closed;
};

// Runs a source against the server named by `server` until it answers, then stops it.
Outcome run_against(const std::string& server, audio::SourceFn fn) {
  ::setenv("PULSE_SERVER", server.c_str(), 1);
  const auto t0 = std::chrono::steady_clock::now();
  audiotest::SourceRun run(fn);
  Outcome o{run.answer(), {}, false};
  run.finish();
  o.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  o.closed = run.chunks.recv_for(0s).status == audio::RecvStatus::closed;
  ::unsetenv("PULSE_SERVER");
  return o;
}

TEST(NoServer, BothSourcesFailWithTheirTexts) {
  testsupport::TempDir dir;
  const std::string absent = "unix:" + (dir / "no-such-socket").string();
  struct Case {
    audio::SourceFn fn;
    std::string message;
  };
  const std::vector<Case> cases{
      {audio::mic_source,
       "Microphone unavailable: Connection refused. Check that the sound server runs and a microphone is chosen in your sound settings."},
      {audio::system::system_source, system_unavailable + " (Connection refused)"},
  };
  for (const auto& c : cases) {
    const auto o = run_against(absent, c.fn);
    ASSERT_FALSE(o.answer.has_value());
    EXPECT_EQ(o.answer.error(), c.message);
    EXPECT_LT(o.took, 2s);
    EXPECT_TRUE(o.closed);
  }
}

// A server that accepts the connection and then says nothing: the source gives up on its own,
// well inside the capture's 15 s wait, and its thread ends.
TEST(NoServer, ASilentServerEndsTheSourceWithinItsLimit) {
  testsupport::TempDir dir;
  const auto path = (dir / "silent").string();
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 8), 0);

  const auto o = run_against("unix:" + path, audio::mic_source);
  ASSERT_FALSE(o.answer.has_value());
  EXPECT_EQ(o.answer.error(), "Microphone unavailable: Timeout. Check that the sound server runs and a microphone is chosen in your sound settings.");
  EXPECT_LT(o.took, 10s);
  EXPECT_TRUE(o.closed);
  ::close(listener);
}

}  // namespace
