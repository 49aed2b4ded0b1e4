/*
 * Turns a model file into a Model in one forward pass: header, mel filters, vocabulary, then
 * tensor records until the bytes run out. The header is checked first because its sizes decide the
 * layer counts and the shape expected of each tensor. Those shapes go into a map from tensor name
 * to destination vector; each record is looked up there, checked and read into place. The map
 * points into the Model, so the layer vectors must have their final size before it is built. A
 * failure returns an error and the partly filled Model is dropped.
 */
#include "whisper/model.hpp"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include <fmt/format.h>

namespace whisper {

namespace {

constexpr uint32_t kMagic = 0x67676d6c;
// The two sizes are one id apart, and for_vocab shifts the special ids by that same one.
constexpr int kVocabEnglish = 51864;
constexpr int kVocabMultilingual = 51865;
constexpr int kAudioCtx = 1500;  // a 30 s window of 3000 mel frames after the stride-2 conv

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Sequential reader that knows how many bytes remain, so no size read from the file can make
// it allocate or read past the end.
class Reader {
 public:
  Reader(std::FILE* f, uint64_t size) : f_(f), remaining_(size) {}
  uint64_t remaining() const { return remaining_; }
  // The size is checked before anything is read, and remaining_ drops only after a full read. A
  // zero-length read skips fread because data() of an empty vector may be null.
  bool bytes(void* out, uint64_t n) {
    if (n > remaining_) return false;
    if (n != 0 && std::fread(out, 1, n, f_) != n) return false;
    remaining_ -= n;
    return true;
  }
  // The bytes go straight into the integer, so the file's byte order has to be that of the host.
  bool i32(int32_t& v) { return bytes(&v, 4); }
  bool u32(uint32_t& v) { return bytes(&v, 4); }

 private:
  std::FILE* f_;
  uint64_t remaining_;
};

// Where one named tensor goes and what shape it must have. The pointers are borrowed from the
// Model. A null half means that half-precision input is widened into data instead.
struct Slot {
  std::vector<float>* data;
  std::vector<int64_t> dims;  // innermost first, as stored
  std::vector<uint16_t>* half = nullptr;  // where half-precision data is kept as it is, alone
  bool loaded = false;
};

std::string dims_text(const std::vector<int64_t>& d) {
  std::string s = "[";
  for (size_t i = 0; i < d.size(); ++i) s += (i ? ", " : "") + std::to_string(d[i]);
  return s + "]";
}

// Every matrix of an f16 file stays in half precision.
void add_attn(std::map<std::string, Slot>& m, const std::string& p, AttnWeights& a, int64_t S) {
  m[p + "query.weight"] = {&a.q_w, {S, S}, &a.q_h};
  m[p + "query.bias"] = {&a.q_b, {S}};
  // The key projection has no bias slot, so a file carrying one is refused as having an unknown
  // tensor.
  m[p + "key.weight"] = {&a.k_w, {S, S}, &a.k_h};
  m[p + "value.weight"] = {&a.v_w, {S, S}, &a.v_h};
  m[p + "value.bias"] = {&a.v_b, {S}};
  m[p + "out.weight"] = {&a.o_w, {S, S}, &a.o_h};
  m[p + "out.bias"] = {&a.o_b, {S}};
}

// A template because the encoder and decoder blocks are unrelated types that merely share these
// member names.
template <class Block>
void add_common(std::map<std::string, Slot>& m, const std::string& p, Block& b, int64_t S) {
  m[p + "attn_ln.weight"] = {&b.attn_ln_w, {S}};
  m[p + "attn_ln.bias"] = {&b.attn_ln_b, {S}};
  add_attn(m, p + "attn.", b.attn, S);
  m[p + "mlp_ln.weight"] = {&b.mlp_ln_w, {S}};
  m[p + "mlp_ln.bias"] = {&b.mlp_ln_b, {S}};
  // Innermost first, {S, 4 * S} is 4 * S rows of S inputs each: for S = 512, 2048 rows of 512. The
  // second layer has the two swapped.
  m[p + "mlp.0.weight"] = {&b.mlp0_w, {S, 4 * S}, &b.mlp0_h};
  m[p + "mlp.0.bias"] = {&b.mlp0_b, {4 * S}};
  m[p + "mlp.2.weight"] = {&b.mlp2_w, {4 * S, S}, &b.mlp2_h};
  m[p + "mlp.2.bias"] = {&b.mlp2_b, {S}};
}

// Needs m.enc and m.dec already sized to the layer counts, since it indexes them. The returned
// pointers hold only while m stays where it is and those two vectors are not resized.
std::map<std::string, Slot> tensor_slots(Model& m) {
  const auto& hp = m.hp;
  const int64_t S = hp.n_audio_state;
  std::map<std::string, Slot> s;
  s["encoder.positional_embedding"] = {&m.enc_pos, {S, hp.n_audio_ctx}};
  s["encoder.conv1.weight"] = {&m.conv1_w, {3, hp.n_mels, S}, &m.conv1_h};
  // The convolution biases have two dimensions. Shapes are compared as whole vectors, so a plain
  // {S} would not match.
  s["encoder.conv1.bias"] = {&m.conv1_b, {1, S}};
  s["encoder.conv2.weight"] = {&m.conv2_w, {3, S, S}, &m.conv2_h};
  s["encoder.conv2.bias"] = {&m.conv2_b, {1, S}};
  for (int l = 0; l < hp.n_audio_layer; ++l)
    add_common(s, fmt::format("encoder.blocks.{}.", l), m.enc[l], S);
  s["encoder.ln_post.weight"] = {&m.ln_post_w, {S}};
  s["encoder.ln_post.bias"] = {&m.ln_post_b, {S}};
  s["decoder.positional_embedding"] = {&m.dec_pos, {S, hp.n_text_ctx}};
  s["decoder.token_embedding.weight"] = {&m.tok_emb, {S, hp.n_vocab}, &m.tok_emb_half};
  for (int l = 0; l < hp.n_text_layer; ++l) {
    const std::string p = fmt::format("decoder.blocks.{}.", l);
    add_common(s, p, m.dec[l], S);
    s[p + "cross_attn_ln.weight"] = {&m.dec[l].cross_ln_w, {S}};
    s[p + "cross_attn_ln.bias"] = {&m.dec[l].cross_ln_b, {S}};
    add_attn(s, p + "cross_attn.", m.dec[l].cross, S);
  }
  s["decoder.ln.weight"] = {&m.dec_ln_w, {S}};
  s["decoder.ln.bias"] = {&m.dec_ln_b, {S}};
  return s;
}

util::Status check_hparams(const Hparams& hp) {
  if (hp.ftype >= 1000 || (hp.ftype != 0 && hp.ftype != 1))
    return util::fail(fmt::format(
        "quantised models are not supported (file type {}); use an f16 or f32 model file", hp.ftype));
  if (hp.n_vocab != kVocabEnglish && hp.n_vocab != kVocabMultilingual)
    return util::fail(fmt::format("unsupported vocabulary size {}", hp.n_vocab));
  if (hp.n_audio_ctx != kAudioCtx) return util::fail(fmt::format("unsupported audio context {}", hp.n_audio_ctx));
  // tensor_slots takes S from the audio side and uses it for the decoder shapes too, so both
  // widths must agree.
  if (hp.n_text_state != hp.n_audio_state)
    return util::fail("the text and audio state sizes of the model differ");
  // heads > 0 is tested before the modulo, which would otherwise divide by zero. The cap on state
  // keeps the largest square-type product, 4 * 16384 * 16384 = 2^30 elements, far inside 64 bits.
  auto heads_ok = [](int32_t state, int32_t heads) {
    return state > 0 && state <= 16384 && heads > 0 && state % heads == 0;
  };
  if (!heads_ok(hp.n_audio_state, hp.n_audio_head) || !heads_ok(hp.n_text_state, hp.n_text_head))
    return util::fail("invalid attention shape in the model header");
  if (hp.n_audio_layer < 0 || hp.n_audio_layer > 256 || hp.n_text_layer < 0 || hp.n_text_layer > 256)
    return util::fail("invalid layer count in the model header");
  if (hp.n_text_ctx < 8 || hp.n_text_ctx > 65536) return util::fail("invalid text context in the model header");
  if (hp.n_mels <= 0 || hp.n_mels > 1024) return util::fail("invalid mel band count in the model header");
  return {};
}

}  // namespace

// Rebuilds the bits: the exponent bias goes from 15 to 127 and the mantissa from 10 to 23 bits,
// hence the shift by 13. For 0x3c00 the exponent is 15, 15 + 127 - 15 = 127, which gives 1.0.
float half_to_float(uint16_t h) {
  const uint32_t sign = uint32_t(h & 0x8000) << 16;
  uint32_t exp = (h >> 10) & 0x1f;
  uint32_t mant = h & 0x3ff;
  uint32_t bits;
  if (exp == 0) {
    if (mant == 0) {
      bits = sign;
    } else {  // subnormal: normalise
      // Shifts until the implicit leading bit appears, counting the extra steps in e; it ends
      // because mant is not zero. For 0x0200 one shift leaves e = 0 and exponent 112, which is
      // 2^-15. For 0x0001 ten shifts leave e = 9 and exponent 103, which is 2^-24.
      int e = -1;
      do {
        ++e;
        mant <<= 1;
      } while ((mant & 0x400) == 0);
      bits = sign | uint32_t(127 - 15 - e) << 23 | (mant & 0x3ff) << 13;
    }
  } else if (exp == 31) {
    // A zero mantissa gives infinity; otherwise the result is a NaN that keeps its payload bits.
    bits = sign | 0x7f800000u | mant << 13;
  } else {
    bits = sign | (exp + 127 - 15) << 23 | mant << 13;
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// For 51865 the shift is 1, so eot is 50257 and sot 50258. The 99 language tokens then run from
// 50259 to 50357, exactly filling the gap before translate at 50358.
SpecialIds SpecialIds::for_vocab(int n_vocab) {
  SpecialIds s;
  s.n_vocab = n_vocab;
  s.multilingual = n_vocab >= kVocabMultilingual;
  const int d = s.multilingual ? 1 : 0;
  s.eot = 50256 + d;
  s.sot = 50257 + d;
  s.translate = 50357 + d;
  s.transcribe = 50358 + d;
  s.solm = 50359 + d;
  s.prev = 50360 + d;
  s.no_speech = 50361 + d;
  s.no_timestamps = 50362 + d;
  s.timestamp_begin = 50363 + d;
  return s;
}

// The empty string is static so that the returned reference stays valid. Other references last
// only as long as the vocabulary they point into.
const std::string& Model::token_text(int id) const {
  static const std::string empty;
  if (id < 0 || id >= ids.eot || size_t(id) >= vocab.size()) return empty;
  return vocab[size_t(id)];
}

util::Result<Model> load_model_file(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return util::fail(fmt::format("cannot open {}: {}", path, std::strerror(errno)));
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return util::fail("cannot read the model file");
  const long size = std::ftell(file.get());
  if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return util::fail("cannot read the model file");
  Reader r(file.get(), uint64_t(size));
  const std::string truncated = "the model file is truncated";

  uint32_t magic = 0;
  if (!r.u32(magic) || magic != kMagic) return util::fail("not a Whisper model file (bad magic number)");

  Model m;
  Hparams& hp = m.hp;
  // The list follows the order of the fields in the file, so it must not be rearranged.
  for (int32_t* f : {&hp.n_vocab, &hp.n_audio_ctx, &hp.n_audio_state, &hp.n_audio_head, &hp.n_audio_layer,
                     &hp.n_text_ctx, &hp.n_text_state, &hp.n_text_head, &hp.n_text_layer, &hp.n_mels, &hp.ftype})
    if (!r.i32(*f)) return util::fail(truncated);
  if (auto ok = check_hparams(hp); !ok) return util::fail(ok.error());
  m.ids = SpecialIds::for_vocab(hp.n_vocab);

  int32_t n_mel = 0, n_fft = 0;
  if (!r.i32(n_mel) || !r.i32(n_fft)) return util::fail(truncated);
  if (n_mel != hp.n_mels || n_fft != 201)
    return util::fail(fmt::format("unexpected mel filter shape {} x {}", n_mel, n_fft));
  m.n_fft = n_fft;
  m.mel_filters.resize(size_t(n_mel) * size_t(n_fft));
  if (!r.bytes(m.mel_filters.data(), m.mel_filters.size() * 4)) return util::fail(truncated);

  int32_t n_tokens = 0;
  if (!r.i32(n_tokens)) return util::fail(truncated);
  // Fewer tokens than n_vocab are accepted; token_text returns an empty string for the ids beyond
  // them.
  if (n_tokens < 0 || n_tokens > hp.n_vocab) return util::fail(fmt::format("invalid vocabulary size {}", n_tokens));
  m.vocab.resize(size_t(n_tokens));
  for (auto& t : m.vocab) {
    uint32_t len = 0;
    // Comparing len with the bytes left before the resize keeps a corrupt length from causing a
    // huge allocation.
    if (!r.u32(len) || len > r.remaining()) return util::fail(truncated);
    t.resize(len);
    if (!r.bytes(t.data(), len)) return util::fail(truncated);
  }

  m.enc.resize(size_t(hp.n_audio_layer));
  m.dec.resize(size_t(hp.n_text_layer));
  auto slots = tensor_slots(m);
  if (r.remaining() == 0) return util::fail("the model file has no tensors");

  std::vector<uint16_t> half;
  while (r.remaining() > 0) {
    int32_t n_dims = 0, name_len = 0, type = 0;
    if (!r.i32(n_dims) || !r.i32(name_len) || !r.i32(type)) return util::fail(truncated);
    if (n_dims < 1 || n_dims > 4) return util::fail(fmt::format("invalid tensor rank {}", n_dims));
    if (name_len <= 0 || name_len > 256) return util::fail("invalid tensor name length");
    if (type != 0 && type != 1)
      return util::fail(fmt::format(
          "quantised tensors are not supported (tensor type {}); use an f16 or f32 model file", type));
    std::vector<int64_t> dims(static_cast<size_t>(n_dims));
    for (auto& d : dims) {
      int32_t v = 0;
      if (!r.i32(v)) return util::fail(truncated);
      d = v;
    }
    std::string name(size_t(name_len), '\0');
    if (!r.bytes(name.data(), name.size())) return util::fail(truncated);
    auto it = slots.find(name);
    if (it == slots.end()) return util::fail(fmt::format("unknown tensor '{}' in the model file", name));
    Slot& slot = it->second;
    if (slot.loaded) return util::fail(fmt::format("tensor '{}' appears twice in the model file", name));
    // The exact match also protects the product below: expected dimensions are positive and
    // bounded, so count can be neither zero nor overflow.
    if (dims != slot.dims)
      return util::fail(fmt::format("tensor '{}' has shape {}, expected {}", name, dims_text(dims),
                                    dims_text(slot.dims)));
    uint64_t count = 1;
    for (int64_t d : dims) count *= uint64_t(d);
    const uint64_t bytes = count * (type == 0 ? 4 : 2);
    if (bytes > r.remaining()) return util::fail(truncated);
    // The type of each tensor decides, not the header's ftype, so a file may mix both. Whichever
    // vector is not filled stays empty.
    if (type == 1 && slot.half) {
      slot.half->resize(count);
      if (!r.bytes(slot.half->data(), bytes)) return util::fail(truncated);
    } else if (type == 0) {
      slot.data->resize(count);
      if (!r.bytes(slot.data->data(), bytes)) return util::fail(truncated);
    } else {
      slot.data->resize(count);
      // Widening in pieces bounds the temporary buffer to 2 MiB. A count of 1500000 takes two
      // rounds, of 1048576 and 451424 values.
      constexpr uint64_t kChunk = 1 << 20;
      half.resize(std::min<uint64_t>(count, kChunk));
      for (uint64_t done = 0; done < count;) {
        const uint64_t n = std::min(kChunk, count - done);
        if (!r.bytes(half.data(), n * 2)) return util::fail(truncated);
        float* out = slot.data->data() + done;
        for (uint64_t i = 0; i < n; ++i) out[i] = half_to_float(half[i]);
        done += n;
      }
    }
    slot.loaded = true;
  }
  for (const auto& [name, slot] : slots)
    if (!slot.loaded) return util::fail(fmt::format("tensor '{}' is missing from the model file", name));
  return m;
}

}  // namespace whisper
