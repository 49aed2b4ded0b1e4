/*
 * Converts the capture records to JSON and reads the start options back out of it, stopping at the
 * first problem.
 */
#include "capture/types.hpp"

#include <fmt/format.h>

namespace capture {

util::ordered_json to_json(const CaptureStatus& s) {
  util::ordered_json j = util::ordered_json::object();
  j["active"] = s.active;
  j["session_id"] = s.session_id;
  j["mic"] = s.mic;
  j["system"] = s.system;
  j["started_at"] = s.started_at;
  return j;
}

util::ordered_json to_json(const TranscriptSegment& s) {
  util::ordered_json j = util::ordered_json::object();
  j["id"] = s.id;
  j["session_id"] = s.session_id;
  j["speaker"] = s.speaker;
  j["text"] = s.text;
  j["start_ms"] = s.start_ms;
  j["end_ms"] = s.end_ms;
  return j;
}

util::Result<CaptureOptions> options_from_json(const util::json& v) {
  if (!v.is_object()) return util::fail("expected an object");
  // Checks presence and type in one place and returns a pointer into `v`, so `v` must outlive it.
  // Nothing is converted: the number 1 or the string "true" is refused for a boolean.
  auto field = [&](const char* key, bool text) -> util::Result<const util::json*> {
    auto it = v.find(key);
    if (it == v.end()) return util::fail(fmt::format("missing field `{}`", key));
    if (text ? !it->is_string() : !it->is_boolean())
      return util::fail(fmt::format("field `{}` must be {}", key, text ? "a string" : "a boolean"));
    return &*it;
  };
  CaptureOptions o;
  auto id = field("session_id", true);
  if (!id) return util::fail(id.error());
  o.session_id = (*id)->get<std::string>();
  // The order decides which fault is reported: with `mic` and `consent` both missing, the message
  // names `mic`.
  for (auto [key, out] : {std::pair{"mic", &o.mic}, {"system", &o.system}, {"persist", &o.persist},
                          {"consent", &o.consent}}) {
    auto f = field(key, false);
    if (!f) return util::fail(f.error());
    *out = (*f)->get<bool>();
  }
  return o;
}

}  // namespace capture
