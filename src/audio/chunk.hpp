#pragma once
// What the capture sources deliver, and the channel items around them.
#include <cstdint>
#include <vector>

#include "audio/channel.hpp"
#include "util/result.hpp"

namespace audio {

// One block of captured sound: 32-bit float values, nominally -1.0 to 1.0, interleaved frame
// by frame when `channels` is above 1.
struct AudioChunk {
  std::vector<float> samples;
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 0;
};

// The item type of a stop channel: nothing is ever sent; dropping the sending end is the signal.
struct Stop {};

// The signature shared by both source functions: the chunk channel's sending end, the stop
// channel's receiving end and the ready channel's sending end (success or the user's message).
using SourceFn = void (*)(Sender<AudioChunk> chunks, Receiver<Stop> stop, Sender<util::Status> ready);

}  // namespace audio
