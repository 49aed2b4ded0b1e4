#pragma once
// The microphone: the sound server's default source (a monitor of an output is not a
// microphone), recorded in its own sample format, channel count and rate.
#include "audio/chunk.hpp"

namespace audio {

// Reports once on `ready` whether it records (not at all when the sound server stops
// answering during the set-up), then blocks until `stop` closes; each recorded
// block is converted to floats and sent on `chunks`. Returns within 10 s of `stop` closing.
void mic_source(Sender<AudioChunk> chunks, Receiver<Stop> stop, Sender<util::Status> ready);

}  // namespace audio
