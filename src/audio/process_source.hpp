#pragma once
// The processing thread of one capture source: chunks in, utterances out, input level reported.
#include <functional>
#include <string>

#include "audio/channel.hpp"
#include "audio/chunk.hpp"
#include "audio/utterance.hpp"
#include "util/json.hpp"

namespace capture {

// Broadcasts an event to the pages. A throw counts as a failed emit and is ignored.
using EmitFn = std::function<void(const std::string& event, const util::ordered_json& payload)>;

// Calls `emit` when it is set, ignoring a throw.
void emit_quietly(const EmitFn& emit, const std::string& event, const util::ordered_json& payload);

// Output samples between two "audio:level" events (100 ms).
inline constexpr std::size_t level_period = 1600;

// Down-mixes, resamples to 16 kHz and segments every chunk of `chunks`; sends each finished
// utterance with `speaker` on `utterances` (a failed send is ignored) and emits "audio:level"
// with `source_key` every 1600 output samples. When the chunk channel closes, the utterance
// in progress is sent if it is long enough, a last level of 0 is emitted, and it returns.
void process_source(const EmitFn& emit, audio::Receiver<audio::AudioChunk> chunks,
                    audio::Sender<audio::LabelledUtterance> utterances, const std::string& speaker,
                    const std::string& source_key);

}  // namespace capture
