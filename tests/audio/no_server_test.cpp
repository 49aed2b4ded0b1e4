// The sources when the sound server is absent (the user's texts, promptly) or never answers (no
// answer at all, within the sources' own limit).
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
  audio::RecvStatus status;  // `item` when the source answered, `closed` when it ended without
  util::Status answer;
  std::chrono::milliseconds took;
  bool closed;
};

// Runs a source against the server named by `server` until it answers or ends, then stops it.
Outcome run_against(const std::string& server, audio::SourceFn fn) {
  ::setenv("PULSE_SERVER", server.c_str(), 1);
  const auto t0 = std::chrono::steady_clock::now();
  audiotest::SourceRun run(fn);
  auto r = run.ready.recv_for(15s);
  Outcome o{r.status, r.value.value_or(util::fail("no answer")), {}, false};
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
    ASSERT_EQ(o.status, audio::RecvStatus::item);
    ASSERT_FALSE(o.answer.has_value());
    EXPECT_EQ(o.answer.error(), c.message);
    EXPECT_LT(o.took, 2s);
    EXPECT_TRUE(o.closed);
  }
}

// A server that accepts the connection and then says nothing: each source gives up on its own,
// well inside the capture's 15 s wait, without answering (a time-out says nothing about
// permissions), and its thread ends.
TEST(NoServer, ASilentServerEndsTheSourceUnansweredWithinItsLimit) {
  testsupport::TempDir dir;
  const auto path = (dir / "silent").string();
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 8), 0);

  for (audio::SourceFn fn : {audio::mic_source, audio::system::system_source}) {
    const auto o = run_against("unix:" + path, fn);
    EXPECT_EQ(o.status, audio::RecvStatus::closed) << (o.answer ? "success" : o.answer.error());
    EXPECT_LT(o.took, 10s);
    EXPECT_TRUE(o.closed);
  }
  ::close(listener);
}

}  // namespace
