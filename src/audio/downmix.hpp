#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace audio {

// Interleaved samples to mono: each whole frame of `channels` values becomes their mean; a
// trailing incomplete frame is dropped. With fewer than 2 channels the samples come back as they are.
std::vector<float> downmix(std::vector<float> samples, std::size_t channels);

}  // namespace audio
