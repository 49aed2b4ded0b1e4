#pragma once
// The records of a capture: what the pages ask for, what they are told of its state, and the
// transcript segments it reports.
#include <cstdint>
#include <functional>
#include <string>

#include "audio/process_source.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace capture {

// The argument of `capture_start`.
struct CaptureOptions {
  std::string session_id;
  bool mic = false;
  bool system = false;
  bool persist = false;
  bool consent = false;
};

// The payload of "capture:state" and the reply of the capture commands.
struct CaptureStatus {
  bool active = false;
  std::string session_id;
  bool mic = false;
  bool system = false;
  std::int64_t started_at = 0;  // Unix ms (UTC) at which the start completed

  bool operator==(const CaptureStatus&) const = default;
};

// The payload of "transcript:segment". A segment that was not stored has a negative id.
struct TranscriptSegment {
  std::int64_t id = 0;
  std::string session_id;
  std::string speaker;
  std::string text;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
};

util::ordered_json to_json(const CaptureStatus& s);
util::ordered_json to_json(const TranscriptSegment& s);

// All five fields required with their types; otherwise a description of what is wrong.
util::Result<CaptureOptions> options_from_json(const util::json& v);

}  // namespace capture
