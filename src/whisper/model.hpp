#pragma once
// The ggml Whisper model file: hyper-parameters, mel filters, vocabulary and weights.
// Weights are held in row-major order ([out][in] for linear layers), as f32, except the
// matrices of f16 files, which stay as stored in half precision.
#include <cstdint>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace whisper {

struct Hparams {
  int32_t n_vocab = 0;
  int32_t n_audio_ctx = 0;
  int32_t n_audio_state = 0;
  int32_t n_audio_head = 0;
  int32_t n_audio_layer = 0;
  int32_t n_text_ctx = 0;
  int32_t n_text_state = 0;
  int32_t n_text_head = 0;
  int32_t n_text_layer = 0;
  int32_t n_mels = 0;
  int32_t ftype = 0;
};

// Ids of the special tokens; they depend only on whether the model is multilingual.
struct SpecialIds {
  int eot = 0, sot = 0, translate = 0, transcribe = 0, solm = 0, prev = 0, no_speech = 0,
      no_timestamps = 0, timestamp_begin = 0;
  int n_vocab = 0;
  int space = 220;
  // Language tokens are sot + 1 + i for i in [0, n_languages).
  int n_languages = 99;
  bool multilingual = false;

  static SpecialIds for_vocab(int n_vocab);
  int language_token(int index) const { return sot + 1 + index; }
  bool is_timestamp(int id) const { return id >= timestamp_begin; }
};

struct AttnWeights {
  std::vector<float> q_w, q_b, k_w, v_w, v_b, o_w, o_b;
  // f16 files only: the stored half-precision weights in place of the f32 ones (empty then),
  // read as they are by single-token steps, which are bound by memory traffic, and widened
  // for the products of a whole prompt or window (exactly: every half is a float).
  std::vector<uint16_t> q_h, k_h, v_h, o_h;
};

struct EncoderBlock {
  std::vector<float> attn_ln_w, attn_ln_b;
  AttnWeights attn;
  std::vector<float> mlp_ln_w, mlp_ln_b, mlp0_w, mlp0_b, mlp2_w, mlp2_b;
  std::vector<uint16_t> mlp0_h, mlp2_h;  // as q_h
};

struct DecoderBlock {
  std::vector<float> attn_ln_w, attn_ln_b;
  AttnWeights attn;
  std::vector<float> cross_ln_w, cross_ln_b;
  AttnWeights cross;
  std::vector<float> mlp_ln_w, mlp_ln_b, mlp0_w, mlp0_b, mlp2_w, mlp2_b;
  std::vector<uint16_t> mlp0_h, mlp2_h;  // as q_h
};

struct Model {
  Hparams hp;
  SpecialIds ids;
  int n_fft = 0;                    // bins per frame of the filters (201)
  std::vector<float> mel_filters;   // [n_mels][n_fft]
  std::vector<std::string> vocab;   // raw token bytes; ids past the end have no text

  std::vector<float> enc_pos;       // [n_audio_ctx][S]
  std::vector<float> conv1_w;       // [S][n_mels][3]
  std::vector<float> conv1_b;       // [S]
  std::vector<float> conv2_w;       // [S][S][3]
  std::vector<uint16_t> conv1_h, conv2_h;  // as AttnWeights::q_h
  std::vector<float> conv2_b;       // [S]
  std::vector<EncoderBlock> enc;
  std::vector<float> ln_post_w, ln_post_b;

  std::vector<float> dec_pos;       // [n_text_ctx][S]
  // [n_vocab][S], kept as stored: half precision in f16 files (it is read whole for every
  // token's logits, so half the bytes is half the time), else single.
  std::vector<float> tok_emb;
  std::vector<uint16_t> tok_emb_half;
  std::vector<DecoderBlock> dec;
  std::vector<float> dec_ln_w, dec_ln_b;

  // The bytes of a token, empty for special ids.
  const std::string& token_text(int id) const;
};

// Reads a model file. Refuses quantised files, unknown or missing tensors and wrong shapes;
// a truncated or foreign file is an error, never a crash.
util::Result<Model> load_model_file(const std::string& path);

// IEEE half to single precision.
float half_to_float(uint16_t h);

}  // namespace whisper
