/*
 * Writes complete model files in memory by joining a fixture's header to freshly drawn tensor
 * values, and makes an audio signal to run through them. build_parts reads the fixture, patches
 * its hyper-parameters, asks tensor_specs for names and sizes, and fills one Record per spec. The
 * result stays in pieces so that fix_logits can overwrite chosen values in place before
 * Parts::bytes joins header and records into the final string; build_model skips that stop. Tensor
 * values and audio noise come from generators seeded by the caller, so a run can be repeated.
 */
#include "synth.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace synth {

std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(TOLVIK_SOURCE_DIR) / "tests" / "whisper" / "fixtures" / name;
}

uint16_t float_to_half(float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  const uint32_t sign = (x >> 16) & 0x8000;
  // Moves the exponent from bias 127 to bias 15. 1.0f has a stored exponent of 127, which gives 15
  // here and 0x3c00 in the end.
  const int exp = int((x >> 23) & 0xff) - 127 + 15;
  uint32_t mant = x & 0x7fffff;
  // Magnitudes from 65536 up become a signed infinity, as do infinities and NaNs, whose stored
  // exponent of 255 gives 143.
  if (exp >= 31) return uint16_t(sign | 0x7c00);
  if (exp <= 0) {
    // Anything below 2^-25 is less than half the smallest subnormal, so only the sign is left.
    if (exp < -10) return uint16_t(sign);
    // Subnormal halves have no implied leading one, so it is made explicit and shifted down with
    // the rest. For 2^-15, exp is 0 and shift is 14, so 0x800000 becomes 0x200, or 512 steps of
    // 2^-24.
    mant |= 0x800000;
    const int shift = 14 - exp;
    uint32_t h = mant >> shift;
    if ((mant >> (shift - 1)) & 1) ++h;  // round half up
    return uint16_t(sign | h);
  }
  uint32_t h = sign | uint32_t(exp) << 10 | mant >> 13;
  if (mant & 0x1000) ++h;  // round half up (carry into the exponent is correct)
  return uint16_t(h);
}

std::vector<TensorSpec> tensor_specs(const Shape& s, int n_vocab, int n_mels, int n_text_ctx) {
  const int S = s.state;
  // Only tensors added through mat follow ftype; vectors, positional embeddings and convolution
  // biases stay f32 in both cases.
  const int big = s.ftype == 1 ? 1 : 0;
  std::vector<TensorSpec> t;
  auto add = [&](std::string name, std::vector<int32_t> dims, int type) { t.push_back({std::move(name), dims, type}); };
  auto mat = [&](const std::string& name, std::vector<int32_t> dims) { add(name, dims, big); };
  auto vec = [&](const std::string& name, int n) { add(name, {n}, 0); };
  // The key projection has a weight but no bias, unlike query, value and out.
  auto attn = [&](const std::string& p) {
    mat(p + "query.weight", {S, S});
    vec(p + "query.bias", S);
    mat(p + "key.weight", {S, S});
    mat(p + "value.weight", {S, S});
    vec(p + "value.bias", S);
    mat(p + "out.weight", {S, S});
    vec(p + "out.bias", S);
  };
  auto mlp = [&](const std::string& p) {
    vec(p + "mlp_ln.weight", S);
    vec(p + "mlp_ln.bias", S);
    mat(p + "mlp.0.weight", {S, 4 * S});
    vec(p + "mlp.0.bias", 4 * S);
    mat(p + "mlp.2.weight", {4 * S, S});
    vec(p + "mlp.2.bias", S);
  };
  add("encoder.positional_embedding", {S, 1500}, 0);
  mat("encoder.conv1.weight", {3, n_mels, S});
  add("encoder.conv1.bias", {1, S}, 0);
  mat("encoder.conv2.weight", {3, S, S});
  add("encoder.conv2.bias", {1, S}, 0);
  for (int l = 0; l < s.enc_layers; ++l) {
    const std::string p = "encoder.blocks." + std::to_string(l) + ".";
    attn(p + "attn.");
    vec(p + "attn_ln.weight", S);
    vec(p + "attn_ln.bias", S);
    mlp(p);
  }
  vec("encoder.ln_post.weight", S);
  vec("encoder.ln_post.bias", S);
  add("decoder.positional_embedding", {S, n_text_ctx}, 0);
  mat("decoder.token_embedding.weight", {S, n_vocab});
  for (int l = 0; l < s.dec_layers; ++l) {
    const std::string p = "decoder.blocks." + std::to_string(l) + ".";
    attn(p + "attn.");
    vec(p + "attn_ln.weight", S);
    vec(p + "attn_ln.bias", S);
    attn(p + "cross_attn.");
    vec(p + "cross_attn_ln.weight", S);
    vec(p + "cross_attn_ln.bias", S);
    mlp(p);
  }
  vec("decoder.ln.weight", S);
  vec("decoder.ln.bias", S);
  return t;
}

namespace {

void put_i32(std::string& out, int32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

}  // namespace

// The dimension count and name length come first because a reader needs them to know how many dims
// and name bytes follow. Integers are written in the host's byte order.
std::string Record::bytes() const {
  std::string out;
  put_i32(out, int32_t(spec.dims.size()));
  put_i32(out, int32_t(spec.name.size()));
  put_i32(out, spec.type);
  for (int32_t d : spec.dims) put_i32(out, d);
  return out + spec.name + data;
}

std::string Parts::bytes() const {
  std::string out = header;
  for (const auto& r : tensors) out += r.bytes();
  return out;
}

std::string build_model(const std::string& fixture_name, const Shape& s) {
  return build_parts(fixture_name, s).bytes();
}

Parts build_parts(const std::string& fixture_name, const Shape& s) {
  const std::string src = testsupport::read_file(fixture(fixture_name));
  if (src.size() < 48) throw std::runtime_error("fixture too short");
  int32_t hp[11];
  std::memcpy(hp, src.data() + 4, sizeof hp);
  // Must come before n_text_ctx is read from hp[5], so that the header and the decoder's
  // positional embedding agree on the length.
  if (s.text_ctx > 0) hp[5] = s.text_ctx;
  const int n_vocab = hp[0], n_text_ctx = hp[5], n_mels = hp[9];
  hp[2] = s.state;  // n_audio_state
  hp[3] = s.heads;
  hp[4] = s.enc_layers;
  hp[6] = s.state;  // n_text_state
  hp[7] = s.heads;
  hp[8] = s.dec_layers;
  hp[10] = s.ftype;
  Parts parts;
  parts.header = src.substr(0, 4);
  parts.header.append(reinterpret_cast<const char*>(hp), sizeof hp);
  // The first 48 bytes are 4 of magic and 11 four-byte integers; the rest is copied unchanged,
  // which is why hp[0] and hp[9] keep the fixture's values.
  parts.header += src.substr(48);

  const int S = s.state;
  std::mt19937 rng(s.seed);
  auto specs = tensor_specs(s, n_vocab, n_mels, n_text_ctx);
  // The shuffle draws from the same generator as the values, so turning it on or off changes the
  // numbers as well as the order.
  if (s.shuffle) std::shuffle(specs.begin(), specs.end(), rng);
  for (const auto& t : specs) {
    size_t count = 1;
    for (int32_t d : t.dims) count *= size_t(d);
    // Scale by the fan-in (innermost dimension) so activations stay in a sane range.
    const bool norm_weight = t.name.find("ln") != std::string::npos && t.name.ends_with(".weight");
    const bool bias = t.name.ends_with(".bias");
    const double fan_in = t.dims.size() >= 2 ? double(t.name.find("conv") != std::string::npos
                                                          ? t.dims[0] * t.dims[1]
                                                          : t.dims[0])
                                             : 1.0;
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Record rec{t, {}};
    std::string& out = rec.data;
    const bool embedding = t.name == "decoder.token_embedding.weight";
    // An index into the flat values, not a row number: with 51865 tokens and a state of 16,
    // scaling starts at 50364 * 16 = 805824.
    const size_t first_timestamp = size_t(n_vocab == 51865 ? 50364 : 50363) * size_t(S);
    for (size_t i = 0; i < count; ++i) {
      // Each value takes one draw whatever its scale or storage type, so changing those settings
      // keeps the underlying random sequence.
      float v = u(rng);
      if (embedding && i >= first_timestamp) v *= s.timestamp_scale;
      if (norm_weight)
        v = 1.0f + 0.2f * v;
      else if (bias)
        v = 0.1f * v;
      else if (t.name.find("positional") != std::string::npos)
        v = 0.5f * v;
      else if (t.name.find("token_embedding") != std::string::npos)
        v = s.embedding_scale * v;
      else
        v = float(v * std::sqrt(3.0 / fan_in));
      if (t.type == 1) {
        const uint16_t h = float_to_half(v);
        out.append(reinterpret_cast<const char*>(&h), 2);
      } else {
        out.append(reinterpret_cast<const char*>(&v), 4);
      }
    }
    parts.tensors.push_back(std::move(rec));
  }
  return parts;
}

void fix_logits(Parts& parts, const std::vector<std::pair<int, float>>& logits) {
  for (auto& r : parts.tensors) {
    const size_t S = size_t(r.spec.dims[0]);
    const size_t width = r.spec.type == 1 ? 2 : 4;
    // Takes an index in values, not bytes, and keeps the data's length, so the record still
    // matches its dims.
    auto put = [&](size_t index, float v) {
      if (width == 2) {
        const uint16_t h = float_to_half(v);
        std::memcpy(r.data.data() + index * 2, &h, 2);
      } else {
        std::memcpy(r.data.data() + index * 4, &v, 4);
      }
    };
    if (r.spec.name == "decoder.ln.weight" || r.spec.name == "decoder.ln.bias") {
      // The norm's output becomes (1, 0, 0, ...) for any input, so a product with an embedding row
      // picks out that row's first value.
      for (size_t i = 0; i < S; ++i) put(i, r.spec.name == "decoder.ln.bias" && i == 0 ? 1.0f : 0.0f);
    } else if (r.spec.name == "decoder.token_embedding.weight") {
      const size_t n_vocab = size_t(r.spec.dims[1]);
      for (size_t id = 0; id < n_vocab; ++id) put(id * S, 0.0f);
      // Runs after the zeroing so named ids keep their values, and a repeated id takes the last
      // one. Ids must lie in 0 to n_vocab - 1. With a state of 16, id 5 is written at index 80;
      // f16 storage rounds the logit to half precision.
      for (const auto& [id, v] : logits) put(size_t(id) * S, v);
    }
  }
}

std::vector<float> test_audio(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  std::vector<float> a(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / 16000.0;
    // Swells between 0 and 1 twice a second: full at sample 2000, silent at sample 6000. The noise
    // is added outside it, so the quiet stretches are not pure zeros.
    const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 2.0 * t);
    a[i] = float(env * (0.3 * std::sin(2 * M_PI * 220 * t) + 0.15 * std::sin(2 * M_PI * 1375 * t))) + noise(rng);
  }
  return a;
}

}  // namespace synth
