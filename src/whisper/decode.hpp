#pragma once
// Greedy decoding of one window: the token filters, one attempt at a temperature, and the
// segments of the kept tokens.
#include <random>
#include <string>
#include <vector>

#include "whisper/compute.hpp"
#include "whisper/mel.hpp"
#include "whisper/model.hpp"
#include "whisper/pool.hpp"
#include "whisper/whisper.hpp"

namespace whisper {

constexpr int kMaxSteps = 220;

// Per-state memory of the recogniser.
struct StateData {
  std::shared_ptr<const Model> model;
  DecoderCache cache;
  std::unique_ptr<Pool> pool;
  std::mt19937 rng{0};
  std::vector<int> history;
  std::vector<Segment> segments;
  std::string language;
};

// Log-probabilities for the next token after the given sampled tokens of this window
// (prompt excluded), with every suppression rule applied.
std::vector<float> filtered_logprobs(const SpecialIds& ids, std::vector<float> logits,
                                     const std::vector<int>& sampled, float temperature,
                                     bool suppress_blank);

// Index of the largest value in [begin, end); ties go to the lowest index.
int arg_max(const std::vector<float>& v, int begin, int end);

struct Attempt {
  float temperature = 0;
  std::vector<int> tokens;      // every sampled token
  std::vector<float> logprobs;  // of each sampled token, after the filters
  std::vector<int> tids;        // the most probable timestamp at each step
  int result_len = 0;           // tokens kept
  int seek_delta = kWindowFrames;
  bool failed = false;
  double avg_logprob = 0;
  float no_speech = 0;
};

// Decodes one attempt for the window at `position` (the cache holds its cross keys/values).
// `end` is the audio length in frames; `sot_index` is where sot sits in the prompt.
Attempt run_attempt(const Model& m, DecoderCache& cache, Pool& pool, std::mt19937& rng,
                    const std::vector<int>& prompt, int sot_index, int position, int end, float temperature,
                    bool suppress_blank);

// The segments of a window's kept tokens.
std::vector<Segment> make_segments(const Model& m, const std::vector<int>& kept, int first_tid, int position,
                                   int seek_delta);

// Index of a language code among the model's 99 languages, or -1.
int language_index(const std::string& code);
const char* language_code(int index);

}  // namespace whisper
