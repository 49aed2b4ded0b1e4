/*
 * Turns utterances into transcript segments one at a time: each is received, recognised,
 * optionally stored and broadcast before the next is taken.
 */
#include "capture/transcribe_loop.hpp"

#include "storage/storage.hpp"

namespace capture {

void transcribe_loop(const EmitFn& emit, Storage* storage, std::unique_ptr<Recogniser> model,
                     audio::Receiver<audio::LabelledUtterance> utterances, std::string session_id, bool persist) {
  std::int64_t emitted = 0;
  while (auto item = utterances.recv()) {
    // Without a model the loop still drains the channel, reporting an error for each utterance.
    util::Result<std::string> text = model ? recognise(*model, item->utterance.samples)
                                           : util::Result<std::string>(util::fail("no speech model"));
    if (!text) {
      emit_quietly(emit, "capture:error", util::ordered_json(text.error()));
      continue;
    }
    if (text->empty()) continue;

    const audio::Utterance& u = item->utterance;
    // Failures and empty texts use up no number but stored segments do: when the insert of the
    // third segment fails, its id is -3.
    TranscriptSegment seg{-(emitted + 1), session_id, std::move(item->speaker), std::move(*text), u.start_ms, u.end_ms};
    if (persist && storage) {
      auto id = storage->seg_insert(seg.session_id, seg.speaker, seg.text, static_cast<std::int64_t>(seg.start_ms),
                                    static_cast<std::int64_t>(seg.end_ms));
      if (id) seg.id = *id;
    }
    emit_quietly(emit, "transcript:segment", to_json(seg));
    ++emitted;
  }
  model.reset();
}

}  // namespace capture
