#pragma once
// The transcriber thread of a capture.
#include <memory>
#include <string>

#include "audio/channel.hpp"
#include "audio/utterance.hpp"
#include "capture/recogniser.hpp"
#include "capture/types.hpp"

class Storage;

namespace capture {

// Recognises each utterance of `utterances` in arrival order. A failure is emitted as
// "capture:error" and the loop goes on; an empty text is dropped. Every other text becomes a
// "transcript:segment": stored first when `persist` (its row id), otherwise, or when the insert
// fails, id -(n + 1) with n the segments emitted before it. Returns, releasing the model, when
// the channel is closed and empty.
void transcribe_loop(const EmitFn& emit, Storage* storage, std::unique_ptr<Recogniser> model,
                     audio::Receiver<audio::LabelledUtterance> utterances, std::string session_id, bool persist);

}  // namespace capture
