#pragma once
// Speech recognition with the ggml Whisper model files: load a context from a file, create a
// decoding state for it, run a full greedy recognition of 16 kHz mono samples, read the
// segments. Contexts and states free themselves; a state keeps its context's model alive.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace whisper {

struct Model;
struct StateData;
class Context;
class State;

class Context {
 public:
  bool multilingual() const;
  const Model& model() const { return *model_; }

 private:
  friend util::Result<Context> load_context(const std::string& path);
  friend util::Result<State> make_state(const Context& ctx);
  std::shared_ptr<const Model> model_;
};

class State {
 public:
  State(State&&) noexcept;
  State& operator=(State&&) noexcept;
  ~State();
  StateData& data() { return *d_; }
  const StateData& data() const { return *d_; }

 private:
  friend util::Result<State> make_state(const Context& ctx);
  explicit State(std::unique_ptr<StateData> d);
  std::unique_ptr<StateData> d_;
};

// Greedy decoding with timestamps and temperature fallback (0.0, 0.2 … 1.0).
struct FullParams {
  int n_threads = 4;            // the state's worker threads; OpenBLAS itself is held at one
  std::string language = "en";  // "" or "auto": detect it (multilingual models)
  bool no_context = true;       // forget the previous recognition's text
  bool suppress_blank = true;   // no end of text or lone blank as the first token
};

struct Segment {
  int64_t t0 = 0, t1 = 0;   // 10 ms units from the start of the samples
  std::string text;         // raw token bytes (not necessarily valid UTF-8)
  std::vector<int> tokens;  // token ids, timestamps included
};

util::Result<Context> load_context(const std::string& path);
util::Result<State> make_state(const Context& ctx);

// Replaces the state's segments with those of the given samples.
util::Status full(State& state, const FullParams& params, const float* samples, size_t n);

int n_segments(const State& state);
int n_tokens(const State& state, int segment);
const std::string& segment_text(const State& state, int segment);
const std::vector<Segment>& segments(const State& state);

// Whether `code` is one of the multilingual models' language codes ("en", "de", …).
bool known_language(const std::string& code);

// The language used by the last recognition ("" before any).
const std::string& language(const State& state);

}  // namespace whisper
