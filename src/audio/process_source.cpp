/*
 * Turns one source's chunks into labelled utterances on the calling thread: down-mix, resample,
 * segment, send. The resampler and the segmenter carry their state from chunk to chunk, and the
 * loop ends when the chunk channel is closed and drained.
 */
#include "audio/process_source.hpp"

#include <optional>

#include "audio/downmix.hpp"
#include "audio/level.hpp"
#include "audio/resampler.hpp"
#include "audio/segmenter.hpp"

namespace capture {

void emit_quietly(const EmitFn& emit, const std::string& event, const util::ordered_json& payload) {
  if (!emit) return;
  try {
    emit(event, payload);
  } catch (...) {
    // A failed emit changes nothing for the caller.
  }
}

namespace {

void emit_level(const EmitFn& emit, const std::string& source_key, float level) {
  if (emit) emit_quietly(emit, "audio:level", audio::to_json(audio::AudioLevel{source_key, level}));
}

}  // namespace

void process_source(const EmitFn& emit, audio::Receiver<audio::AudioChunk> chunks,
                    audio::Sender<audio::LabelledUtterance> utterances, const std::string& speaker,
                    const std::string& source_key) {
  std::optional<audio::Resampler> resampler;
  std::uint32_t resampler_rate = 0;
  audio::Segmenter segmenter;
  std::size_t counter = 0;

  while (auto chunk = chunks.recv()) {
    auto mono = audio::downmix(std::move(chunk->samples), chunk->channels);
    // The first chunk or a change of rate starts a fresh resampler; the segmenter is kept, so an
    // utterance can span the change.
    if (!resampler || resampler_rate != chunk->sample_rate) {
      resampler.emplace(chunk->sample_rate);
      resampler_rate = chunk->sample_rate;
    }
    const auto out = resampler->process(std::move(mono));
    for (auto& u : segmenter.push(out)) utterances.send({speaker, std::move(u)});
    counter += out.size();
    // Checked once per chunk and reset to zero, so the excess is not carried over: outputs of 700
    // samples report at 2100, not at 1600.
    if (counter >= level_period) {
      emit_level(emit, source_key, segmenter.last_level);
      counter = 0;
    }
  }

  // No more sound can come, so the open utterance is finished here, before the closing zero level.
  if (auto u = segmenter.flush()) utterances.send({speaker, std::move(*u)});
  emit_level(emit, source_key, 0.0f);
}

}  // namespace capture
