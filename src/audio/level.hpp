#pragma once
#include <string>

#include "util/json.hpp"

namespace audio {

// The payload of "audio:level": the source key ("mic" or "system") and the input level (the
// RMS of the most recent 30 ms frame).
struct AudioLevel {
  std::string source;
  float level = 0.0f;
};

util::ordered_json to_json(const AudioLevel& l);

}  // namespace audio
