#pragma once
// The stored records as the operations return them, and their JSON forms for the pages
// (members in record order; a document's data comes back with its members sorted by key).
#include <cstdint>
#include <string>
#include <vector>

#include "util/json.hpp"

// One row of `docs`: a page record kept as a JSON value in a named collection.
struct Doc {
  std::string collection;
  std::string id;
  util::json data;  // the stored text parsed again; null when it does not parse
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool operator==(const Doc&) const = default;
};

// One row of `segments`: a recognised stretch of speech of a capture session.
struct Segment {
  std::int64_t id = 0;
  std::string session_id;
  std::string speaker;
  std::string text;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  bool bookmarked = false;
  bool operator==(const Segment&) const = default;
};

// Usage totals of one model.
struct UsageRow {
  std::string model;
  std::int64_t requests = 0;
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  bool operator==(const UsageRow&) const = default;
};

struct UsageSummary {
  std::vector<UsageRow> all_time;
  std::vector<UsageRow> last_30_days;
  bool operator==(const UsageSummary&) const = default;
};

namespace storage {

util::ordered_json to_json(const Doc& d);
util::ordered_json to_json(const Segment& s);
util::ordered_json to_json(const UsageRow& r);
util::ordered_json to_json(const UsageSummary& s);

template <class T>
util::ordered_json to_json(const std::vector<T>& items) {
  util::ordered_json a = util::ordered_json::array();
  for (const auto& item : items) a.push_back(to_json(item));
  return a;
}

}  // namespace storage
