#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace audio {

// One stretch of speech: 16 kHz mono samples (up to 210 ms before the speech began, the
// speech, and the quiet frames that ended it), with its start and end in milliseconds of
// 16 kHz audio counted from the first sample that its source delivered in this capture.
struct Utterance {
  std::vector<float> samples;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
};

// An utterance as it travels to the transcriber, with the speaker label of its source.
struct LabelledUtterance {
  std::string speaker;
  Utterance utterance;
};

}  // namespace audio
