// The threads of a process that holds the engine, counted by the kernel: OpenBLAS starts none
// when the process starts, and none when it first multiplies, so a recognition on one thread
// leaves the process with its own thread alone. A program of its own, so no other test has
// started threads first.
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/threads.hpp"
#include "synth.hpp"
#include "whisper/whisper.hpp"

using testsupport::process_threads;

TEST(Threads, OpenBlasStartsNoneOfItsOwn) {
  EXPECT_EQ(process_threads(), 1u) << "threads before the engine was used";

  testsupport::TempDir dir;
  synth::Shape shape;
  shape.text_ctx = 24;
  testsupport::write_file(dir / "m.bin", synth::build_model("header-only-tiny.en.bin", shape));
  auto ctx = whisper::load_context((dir / "m.bin").string());
  ASSERT_TRUE(ctx) << ctx.error();
  auto state = whisper::make_state(*ctx);
  ASSERT_TRUE(state) << state.error();
  const auto audio = synth::test_audio(16000 * 2, 5);
  whisper::FullParams p;
  p.n_threads = 1;
  ASSERT_TRUE(whisper::full(*state, p, audio.data(), audio.size()));
  EXPECT_EQ(process_threads(), 1u) << "threads after a recognition on one thread";
}
