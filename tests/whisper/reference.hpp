#pragma once
// A plain reference of the recognition recipe: straight loops in double precision, no caches,
// its own file reader. Slow, and meant to be obviously right.
#include <map>
#include <string>
#include <vector>

namespace ref {

using Mat = std::vector<std::vector<double>>;

struct Model {
  int n_vocab = 0, n_audio_ctx = 0, state = 0, audio_heads = 0, audio_layers = 0, n_text_ctx = 0,
      text_heads = 0, text_layers = 0, n_mels = 0, ftype = 0;
  std::vector<double> filters;  // [n_mels][201]
  std::vector<std::string> vocab;
  std::map<std::string, std::vector<double>> tensors;
  const std::vector<double>& w(const std::string& name) const { return tensors.at(name); }
};

Model load(const std::string& path);

Mat log_mel(const Model& m, const std::vector<float>& samples);          // [frame][band]
Mat encode(const Model& m, const Mat& mel, int position);                // [1500][S]

struct Cross {
  std::vector<Mat> k, v;  // per layer [1500][S]
};
Cross cross(const Model& m, const Mat& encoded);

// Logits after the last of `tokens` (positions 0 .. n - 1), recomputing everything.
std::vector<double> logits(const Model& m, const Cross& c, const std::vector<int>& tokens);

// Greedy decoding at temperature 0 with blank suppression: the sampled tokens until the
// end of text, a timestamp within 10 frames of `end` or `max_steps` (at most 220) steps.
std::vector<int> greedy(const Model& m, const Cross& c, const std::vector<int>& prompt, int position, int end,
                        int max_steps);

}  // namespace ref
