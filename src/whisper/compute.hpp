#pragma once
// The transformer passes: encoder over one 30 s window, decoder steps with key/value caches.
#include <vector>

namespace whisper {

struct Model;
struct Mel;
class Pool;

// Per-state decoder memory: self-attention caches and the cross-attention keys/values of the
// current window.
struct DecoderCache {
  int n_layers = 0, n_ctx = 0, n_audio = 0, state = 0;
  std::vector<float> k, v;              // [layer][n_ctx][S]
  std::vector<float> cross_k, cross_v;  // [layer][n_audio][S]

  void init(const Model& m);
};

// Encoder output [n_audio_ctx][S] for the 3000 mel frames starting at `position`.
std::vector<float> encode(const Model& m, const Mel& mel, int position, Pool& pool);

// Computes every layer's cross-attention keys and values from the encoder output.
void set_cross(const Model& m, const std::vector<float>& encoded, DecoderCache& cache, Pool& pool);

// Runs n tokens at positions n_past .. n_past + n - 1 through the decoder, filling the cache.
// Returns the logits of the given rows (indices into the n tokens), each n_vocab long.
std::vector<std::vector<float>> decode(const Model& m, DecoderCache& cache, const int* tokens, int n,
                                       int n_past, const std::vector<int>& rows, Pool& pool);

}  // namespace whisper
