/*
 * Takes a snapshot of microphone use, the call app and the capture state, and writes it as JSON.
 */
#include "sharing/sharing.hpp"

#include "detection/detect.hpp"

namespace sharing {

SharingStatus status(bool capturing) {
  SharingStatus s;
  s.capturing = capturing;
  s.mic_in_use = detect::mic_in_use();
  if (s.mic_in_use) s.call_app = detect::call_app_name(detect::process_names());
  return s;
}

util::ordered_json to_json(const SharingStatus& s) {
  util::ordered_json j = util::ordered_json::object();
  // Without a call app the value is null, so the key is present either way.
  j["call_app"] = s.call_app ? util::ordered_json(*s.call_app) : util::ordered_json(nullptr);
  j["mic_in_use"] = s.mic_in_use;
  j["capturing"] = s.capturing;
  j["hidden_from_capture"] = s.hidden_from_capture;
  j["os_reports_sharing"] = s.os_reports_sharing;
  return j;
}

}  // namespace sharing
