/*
 * Builds the JSON objects for stored records by assigning members one at a time to an ordered
 * object, so the assignment order is the output order.
 */
#include "storage/records.hpp"

namespace storage {

util::ordered_json to_json(const Doc& d) {
  util::ordered_json o = util::ordered_json::object();
  // Here `id` precedes `collection`, the reverse of the struct.
  o["id"] = d.id;
  o["collection"] = d.collection;
  // Nested as a JSON value, not as a quoted string of JSON text.
  o["data"] = util::to_ordered(d.data);
  o["created_at"] = d.created_at;
  o["updated_at"] = d.updated_at;
  return o;
}

util::ordered_json to_json(const Segment& s) {
  util::ordered_json o = util::ordered_json::object();
  o["id"] = s.id;
  o["session_id"] = s.session_id;
  o["speaker"] = s.speaker;
  o["text"] = s.text;
  o["start_ms"] = s.start_ms;
  o["end_ms"] = s.end_ms;
  o["bookmarked"] = s.bookmarked;
  return o;
}

util::ordered_json to_json(const UsageRow& r) {
  util::ordered_json o = util::ordered_json::object();
  o["model"] = r.model;
  o["requests"] = r.requests;
  o["input_tokens"] = r.input_tokens;
  o["output_tokens"] = r.output_tokens;
  return o;
}

util::ordered_json to_json(const UsageSummary& s) {
  util::ordered_json o = util::ordered_json::object();
  // Goes through the vector template, which calls the UsageRow overload per row; no usage gives
  // [], not null.
  o["all_time"] = to_json(s.all_time);
  o["last_30_days"] = to_json(s.last_30_days);
  return o;
}

}  // namespace storage
