#pragma once
// What the desktop card shows about sharing: only what the platform really tells or does.
#include <optional>
#include <string>

#include "util/json.hpp"

namespace sharing {

struct SharingStatus {
  std::optional<std::string> call_app;  // looked up only while the microphone is in use
  bool mic_in_use = false;
  bool capturing = false;
  // Whether the windows are kept out of screen captures. This desktop has no such facility, so
  // it is never in force, whatever the setting says.
  bool hidden_from_capture = false;
  bool os_reports_sharing = false;  // no platform here tells of a running screen share
};

// The microphone probe, then the process scan only when the microphone is in use. Blocks on
// the scan: run it off the main thread.
SharingStatus status(bool capturing);

util::ordered_json to_json(const SharingStatus& s);

}  // namespace sharing
