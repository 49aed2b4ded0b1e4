#pragma once
// Small Whisper model files with random weights, built from a header-only fixture: its mel
// filters and vocabulary, smaller hyper-parameters, and every tensor appended.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace synth {

struct Shape {
  int state = 16;
  int heads = 2;
  int enc_layers = 2;
  int dec_layers = 2;
  int ftype = 1;       // 0 all f32, 1 f16 like the published files
  uint32_t seed = 3;
  bool shuffle = true;  // tensors in a random order
  // Scale of the timestamp tokens' embedding rows: below 1 makes text likelier than time.
  float timestamp_scale = 0.8f;
  float embedding_scale = 1.0f;
  int text_ctx = 0;  // 0: the fixture's (448); smaller means shorter decoding runs  // of the token embedding's uniform range
};

std::filesystem::path fixture(const std::string& name);  // header-only-tiny(.en).bin

struct TensorSpec {
  std::string name;
  std::vector<int32_t> dims;  // innermost first
  int type;                   // 0 f32, 1 f16
};

// Every tensor the hyper-parameters call for, in the published order.
std::vector<TensorSpec> tensor_specs(const Shape& s, int n_vocab, int n_mels, int n_text_ctx);

struct Record {
  TensorSpec spec;
  std::string data;  // the values, f32 or f16 as `spec.type` says
  std::string bytes() const;  // the whole record as stored
};

struct Parts {
  std::string header;  // magic, hyper-parameters, mel filters, vocabulary
  std::vector<Record> tensors;
  std::string bytes() const;
};

// The fixture's header with the hyper-parameters of `s`, and random tensors for them.
Parts build_parts(const std::string& fixture_name, const Shape& s);
std::string build_model(const std::string& fixture_name, const Shape& s);

uint16_t float_to_half(float f);

// Makes every decoding step give the same logits: the final layer norm gets zero weight and a
// unit bias, so the logits are the token embedding's first column, set to `logits` (0 for every
// id not named). The rest of the model is untouched.
void fix_logits(Parts& parts, const std::vector<std::pair<int, float>>& logits);

// Deterministic test audio: a few tones under noise, 16 kHz.
std::vector<float> test_audio(size_t n, uint32_t seed);

}  // namespace synth
