#pragma once
// Captured samples to 32-bit floats: 16-bit integers / 32768, 32-bit integers / 2^31, floats as
// they are. Values are read in the machine's byte order from memory of any alignment.
#include <cstddef>
#include <vector>

namespace audio {

enum class SampleType { i16, i32, f32 };

std::size_t sample_width(SampleType t);

// Every whole sample in `bytes` bytes at `data`, converted.
std::vector<float> convert_samples(SampleType t, const void* data, std::size_t bytes);

}  // namespace audio
