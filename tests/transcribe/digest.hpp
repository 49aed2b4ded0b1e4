#pragma once
#include <string>

#include "transcribe/sha256.hpp"

namespace transcribetest {

// The SHA-256 of some bytes, as lower-case hex.
inline std::string sha256(const std::string& bytes) {
  transcribe::Sha256 d;
  d.update(bytes);
  return d.hex();
}

}  // namespace transcribetest
