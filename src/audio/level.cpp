/*
 * Builds the level event's JSON payload, with the source before the level.
 */
#include "audio/level.hpp"

namespace audio {

util::ordered_json to_json(const AudioLevel& l) {
  util::ordered_json j = util::ordered_json::object();
  j["source"] = l.source;
  j["level"] = l.level;
  return j;
}

}  // namespace audio
