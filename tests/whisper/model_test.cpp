// Reading model files: what loads, and a clear refusal for everything else.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "reference.hpp"
#include "support/temp_dir.hpp"
#include "synth.hpp"
#include "whisper/internal.hpp"

namespace {

// Eight channels over two heads keep each model small and quick to write. Shuffling is off because
// the broken-file cases pick tensors by index: tensors[1] must be encoder.conv1.weight and
// tensors[2] its bias.
synth::Shape small_shape() {
  synth::Shape s;
  s.state = 8;
  s.heads = 2;
  s.enc_layers = 1;
  s.dec_layers = 1;
  s.shuffle = false;
  return s;
}

// Overwrites four bytes in place, so offset + 4 must not pass the end. The offset of a
// hyper-parameter is 4 for the magic plus 4 for each field before it: the state size is at 4 + 2 *
// 4 = 12 and the file type at 4 + 10 * 4 = 44.
void set_i32(std::string& bytes, size_t offset, int32_t v) { std::memcpy(bytes.data() + offset, &v, 4); }

// One way to spoil a good model. make takes its parts by value, so a case can edit them freely and
// the next still starts from the intact set.
struct BadFile {
  const char* what;
  std::function<std::string(synth::Parts)> make;
  const char* message;  // part of the error text
};

TEST(ModelFile, RefusesBrokenFilesWithAClearMessage) {
  const synth::Parts good = synth::build_parts("header-only-tiny.en.bin", small_shape());
  // The header is everything before the first tensor, which is why the header alone is refused
  // with "no tensors".
  const size_t header = good.header.size();
  // Magic, eleven 32-bit fields, the two filter dimensions, then 80 x 201 floats: 64376 bytes. A
  // cut at 20000 therefore falls inside the filters. The 50257 tokens that follow take over 200000
  // bytes for their lengths alone, so 100000 bytes further on is still in the vocabulary.
  const size_t filters_end = 4 + 44 + 8 + 80 * 201 * 4;
  const std::vector<BadFile> cases = {
      {"foreign file", [](synth::Parts p) { return std::string("PK\x03\x04 not a model at all, just text"); },
       "not a Whisper model file"},
      {"empty file", [](synth::Parts) { return std::string(); }, "not a Whisper model file"},
      {"quantised file type", [](synth::Parts p) { std::string b = p.bytes(); set_i32(b, 44, 2008); return b; },
       "quantised models are not supported"},
      {"unknown file type", [](synth::Parts p) { std::string b = p.bytes(); set_i32(b, 44, 7); return b; },
       "not supported"},
      {"cut in the hyper-parameters", [](synth::Parts p) { return p.bytes().substr(0, 30); }, "truncated"},
      {"cut in the mel filters", [](synth::Parts p) { return p.bytes().substr(0, 20000); }, "truncated"},
      {"cut in the vocabulary", [&](synth::Parts p) { return p.bytes().substr(0, filters_end + 100000); },
       "truncated"},
      {"cut in a tensor header", [&](synth::Parts p) { return p.bytes().substr(0, header + 10); }, "truncated"},
      {"cut in tensor data", [&](synth::Parts p) { return p.bytes().substr(0, header + 500); }, "truncated"},
      {"last byte missing", [](synth::Parts p) { std::string b = p.bytes(); b.pop_back(); return b; }, "truncated"},
      {"no tensors", [](synth::Parts p) { return p.header; }, "no tensors"},
      {"quantised tensor", [](synth::Parts p) { p.tensors[1].spec.type = 8; return p.bytes(); },
       "quantised tensors are not supported"},
      {"wrong shape", [](synth::Parts p) { std::swap(p.tensors[1].spec.dims[0], p.tensors[1].spec.dims[2]);
                                           // The swap leaves 3 * 80 * 8 = 1920 elements, so a
                                           // check of the size alone would let this tensor
                                           // through.
                                           return p.bytes(); },
       "tensor 'encoder.conv1.weight' has shape [8, 80, 3], expected [3, 80, 8]"},
      {"wrong rank", [](synth::Parts p) { p.tensors[2].spec.dims = {8}; return p.bytes(); },
       "tensor 'encoder.conv1.bias' has shape [8], expected [1, 8]"},
      {"huge dimensions", [](synth::Parts p) { p.tensors[1].spec.dims = {3, 80, 8}; p.tensors[0].spec.dims = {2000000000, 2000000000};
                                               // Each dimension fits a 32-bit integer but their
                                               // product is 4e18 elements. The expected text is the
                                               // one about shape, so the shape has to be refused
                                               // before the size is used to read or allocate
                                               // anything.
                                               return p.bytes(); },
       "has shape"},
      {"unknown tensor", [](synth::Parts p) { p.tensors[3].spec.name = "encoder.conv3.weight"; return p.bytes(); },
       "unknown tensor 'encoder.conv3.weight'"},
      {"missing tensor", [](synth::Parts p) { p.tensors.pop_back(); return p.bytes(); },
       "tensor 'decoder.ln.bias' is missing"},
      {"tensor twice", [](synth::Parts p) { p.tensors.push_back(p.tensors[5]); return p.bytes(); }, "appears twice"},
      {"bad rank", [](synth::Parts p) { p.tensors[0].spec.dims = {1, 1, 1, 1, 1}; return p.bytes(); },
       "invalid tensor rank"},
      {"bad state size",
       [](synth::Parts p) { std::string b = p.bytes(); set_i32(b, 12, 9); return b; },
       "state sizes"},
  };
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    // The same path serves each case, so every write must replace the old contents; the empty file
    // in particular has to end up empty.
    const auto path = dir / "bad.bin";
    testsupport::write_file(path, c.make(good));
    auto ctx = whisper::load_context(path.string());
    // Must be an assertion that stops: the next line reads the error, which exists only when
    // loading failed.
    ASSERT_FALSE(ctx) << c.what;
    EXPECT_NE(ctx.error().find(c.message), std::string::npos) << c.what << ": " << ctx.error();
  }
  // A path that was never written gives a different message from a file with bad contents.
  auto missing = whisper::load_context((dir / "nothing-here.bin").string());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("cannot open"), std::string::npos) << missing.error();

  // The untouched parts load, in any tensor order.
  synth::Parts shuffled = good;
  // Reversing moves every tensor from the place the index-based cases rely on, so a loader that
  // went by order rather than by name would fail here.
  std::reverse(shuffled.tensors.begin(), shuffled.tensors.end());
  testsupport::write_file(dir / "good.bin", shuffled.bytes());
  auto ok = whisper::load_context((dir / "good.bin").string());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->model().hp.n_audio_state, 8);
}

TEST(ModelFile, HeaderOnlyFixturesAreRefused) {
  for (const char* name : {"header-only-tiny.en.bin", "header-only-tiny.bin"}) {
    auto ctx = whisper::load_context(synth::fixture(name).string());
    ASSERT_FALSE(ctx);
    EXPECT_NE(ctx.error().find("no tensors"), std::string::npos) << ctx.error();
  }
}

// Loads each synthetic model with both the engine and the reference reader, then compares token
// texts as raw bytes.
TEST(ModelFile, VocabularyIsKeptByteForByte) {
  testsupport::TempDir dir;
  for (const char* name : {"header-only-tiny.en.bin", "header-only-tiny.bin"}) {
    const auto path = dir / name;
    testsupport::write_file(path, synth::build_model(name, small_shape()));
    auto ctx = whisper::load_context(path.string());
    ASSERT_TRUE(ctx) << ctx.error();
    const whisper::Model& m = ctx->model();
    const ref::Model rm = ref::load(path.string());
    ASSERT_EQ(m.vocab.size(), 50257u);
    EXPECT_EQ(m.vocab, rm.vocab) << name;
    // Non-ASCII bytes survive unchanged (the fixtures hold U+FFFD in place of invalid UTF-8).
    size_t with_high_bytes = 0;
    // The loop stops before the end-of-text id, because from there on token_text is expected to
    // give nothing even if the table has an entry.
    for (int id = 0; id < m.ids.eot; ++id) {
      ASSERT_EQ(m.token_text(id), rm.vocab[size_t(id)]);
      // Adds one for each token that contains the replacement character, so the check after the
      // loop proves that non-ASCII entries were really compared.
      with_high_bytes += rm.vocab[size_t(id)].find("\xEF\xBF\xBD") != std::string::npos;
    }
    EXPECT_GT(with_high_bytes, 0u);
    EXPECT_EQ(m.token_text(220), " ");
    // Special ids have no text, even where the file stores one.
    EXPECT_EQ(m.token_text(m.ids.eot), "");
    // This id lies beyond the 50257 stored entries, so it also covers an id that cannot be used as
    // an index into the table.
    EXPECT_EQ(m.token_text(m.ids.timestamp_begin + 3), "");
    // Wrapping the name in a std::string compares characters; two const char pointers would
    // compare addresses.
    EXPECT_EQ(m.ids.multilingual, std::string(name) == "header-only-tiny.bin");
  }
}

// The table runs both ways with exact equality, which works because each listed half is exactly
// representable as a float. 0x3555, for example, has exponent 13 and mantissa 341, giving 1365 /
// 4096 = 0.333251953125.
TEST(ModelFile, HalfPrecisionValues) {
  struct {
    uint16_t bits;
    float value;
  } cases[] = {{0x0000, 0.0f},   {0x3c00, 1.0f},         {0xc000, -2.0f},          {0x7bff, 65504.0f},
               {0x0001, 5.960464477539063e-08f}, {0x03ff, 6.097555160522461e-05f}, {0x3555, 0.333251953125f},
               {0x7c00, INFINITY}, {0xfc00, -INFINITY}};
  for (const auto& c : cases) {
    EXPECT_EQ(whisper::half_to_float(c.bits), c.value) << std::hex << c.bits;
    EXPECT_EQ(synth::float_to_half(c.value), c.bits) << c.value;
  }
  // Negative zero equals positive zero and NaN equals nothing, so these two need their own
  // predicates instead of a row in the table.
  EXPECT_TRUE(std::signbit(whisper::half_to_float(0x8000)));
  EXPECT_TRUE(std::isnan(whisper::half_to_float(0x7e00)));
}

}  // namespace
