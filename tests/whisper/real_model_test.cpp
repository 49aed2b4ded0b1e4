// Recorded speech through a published model file, when one is available here.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "whisper/whisper.hpp"

namespace {

// Needs a model named by the environment, and skips without one. Once a model is given, a missing
// recording is a failure, not a skip.
TEST(RealModel, TranscribesRecordedSpeech) {
  const char* model = std::getenv("TOLVIK_TEST_MODEL");
  if (!model || !*model)
    GTEST_SKIP() << "TOLVIK_TEST_MODEL is not set; point it at a catalogue model file (e.g. ggml-tiny.en.bin) "
                    "to run this test";
  const std::string raw = "/usr/share/pocketsphinx/test/data/goforward.raw";
  std::ifstream f(raw, std::ios::binary);
  ASSERT_TRUE(f) << "missing " << raw << " (Debian package pocketsphinx-testdata)";
  const std::string bytes((std::istreambuf_iterator<char>(f)), {});
  // Two bytes make a sample; the division drops an odd byte at the end.
  std::vector<float> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    int16_t s;
    // Copying the bytes avoids a misaligned read. The sample is taken in the host's byte order.
    std::memcpy(&s, bytes.data() + 2 * i, 2);
    // Maps the 16-bit range to [-1, 1): -32768 becomes exactly -1 and 32767 becomes 0.99997.
    samples[i] = float(s) / 32768.0f;
  }

  auto ctx = whisper::load_context(model);
  ASSERT_TRUE(ctx) << ctx.error();
  auto state = whisper::make_state(*ctx);
  ASSERT_TRUE(state) << state.error();
  whisper::FullParams p;
  p.n_threads = 4;
  // Detection is asked for only when the model knows several languages, and the last check then
  // expects it to have found English.
  p.language = ctx->multilingual() ? "auto" : "en";
  auto ok = whisper::full(*state, p, samples.data(), samples.size());
  ASSERT_TRUE(ok) << ok.error();
  std::string text;
  for (int i = 0; i < whisper::n_segments(*state); ++i) text += whisper::segment_text(*state, i);
  std::string lower;
  // Dropping punctuation and case makes "Go forward, ten meters." match as "go forward ten
  // meters". The cast matters because std::isalnum is undefined for negative char values, which
  // UTF-8 bytes can produce.
  for (char c : text)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ') lower += char(std::tolower(c));
  EXPECT_NE(lower.find("go forward"), std::string::npos) << text;
  EXPECT_TRUE(lower.find("ten meters") != std::string::npos || lower.find("10 meters") != std::string::npos ||
              lower.find("ten metres") != std::string::npos || lower.find("10 metres") != std::string::npos)
      << text;
  if (ctx->multilingual()) {
    EXPECT_EQ(whisper::language(*state), "en");
  }
}

}  // namespace
