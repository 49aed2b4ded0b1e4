#pragma once
#include <chrono>

namespace audio {

// The longest a source spends opening its stream, so a source thread whose start was given up
// still ends soon after.
inline constexpr std::chrono::seconds source_setup_limit{8};

// Blocks of about this length are asked for, so chunks arrive steadily rather than in batches.
inline constexpr unsigned source_fragment_ms = 20;

}  // namespace audio
