/*
 * Turns raw captured bytes into floats: the type's width gives the sample count, then integers are
 * copied out one by one with memcpy, which needs no alignment, and scaled.
 */
#include "audio/convert.hpp"

#include <cstdint>
#include <cstring>

namespace audio {

std::size_t sample_width(SampleType t) { return t == SampleType::i16 ? 2 : 4; }

std::vector<float> convert_samples(SampleType t, const void* data, std::size_t bytes) {
  // Bytes short of a whole sample are dropped: 7 bytes of i16 give 3 values.
  const std::size_t n = bytes / sample_width(t);
  std::vector<float> out(n);
  const auto* p = static_cast<const unsigned char*>(data);
  switch (t) {
    case SampleType::i16:
      for (std::size_t i = 0; i < n; ++i) {
        std::int16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        out[i] = static_cast<float>(v) / 32768.0f;
      }
      break;
    case SampleType::i32:
      for (std::size_t i = 0; i < n; ++i) {
        std::int32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        // Divided as a double, since a float cannot hold all 32-bit integers exactly.
        out[i] = static_cast<float>(static_cast<double>(v) / 2147483648.0);
      }
      break;
    case SampleType::f32:
      if (n) std::memcpy(out.data(), p, n * 4);
      break;
  }
  return out;
}

}  // namespace audio
