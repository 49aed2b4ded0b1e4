/*
 * Turns the JSON argument of an AI request into an AiRequest, and replies and deltas back into
 * JSON. The reader takes the fields in a fixed order and returns at the first problem, so a
 * request with several faults reports just one. Errors come back as text in the result, with the
 * field helpers sharing one wording.
 */
#include "claude/types.hpp"

#include <fmt/format.h>

namespace claude {

namespace {

using util::json;

// The default branch serves signed and unsigned integers alike, which the JSON library keeps as
// two separate types.
const char* type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    case json::value_t::number_float: return "a floating-point number";
    default: return "an integer";
  }
}

// For a `tier` of 5 this gives: invalid type for `tier`: an integer, expected a string.
std::string wrong_type(const char* key, const json& v, const char* expected) {
  return fmt::format("invalid type for `{}`: {}, expected {}", key, type_name(v), expected);
}

// A required string.
util::Result<std::string> req_string(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return util::fail(fmt::format("missing field `{}`", key));
  if (!it->is_string()) return util::fail(wrong_type(key, *it, "a string"));
  return it->get<std::string>();
}

// An optional string: absent or null is none.
util::Result<std::optional<std::string>> opt_string(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return util::fail(wrong_type(key, *it, "a string or null"));
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

util::Result<AiRequest> read_request(const json& value) {
  // Tested first because find() on a non-object returns end(), so an array would otherwise be
  // reported as a missing `request_id`.
  if (!value.is_object()) return util::fail(fmt::format("invalid type: {}, expected struct AiRequest", type_name(value)));
  AiRequest r;
  auto id = req_string(value, "request_id");
  if (!id) return util::fail(id.error());
  r.request_id = std::move(*id);
  auto tier = req_string(value, "tier");
  if (!tier) return util::fail(tier.error());
  r.tier = std::move(*tier);
  auto system = opt_string(value, "system");
  if (!system) return util::fail(system.error());
  r.system = std::move(*system);

  auto m = value.find("messages");
  if (m == value.end()) return util::fail("missing field `messages`");
  // Presence is the sole check here: whatever JSON value is found, null included, is copied as it
  // stands.
  r.messages = *m;

  if (auto t = value.find("max_tokens"); t != value.end() && !t->is_null()) {
    if (!t->is_number_integer())  // true for both signed and unsigned integers
      return util::fail(wrong_type("max_tokens", *t, "an unsigned 32-bit integer or null"));
    // The range is tested in the type the number is stored in, since -1 read as unsigned would
    // turn into a huge value. 4294967295 passes and 4294967296 does not.
    bool fits = t->is_number_unsigned() ? t->get<std::uint64_t>() <= 0xffffffffu
                                        : t->get<std::int64_t>() >= 0 && t->get<std::int64_t>() <= 0xffffffffLL;
    if (!fits)
      return util::fail(fmt::format("invalid value for `max_tokens`: {}, expected an unsigned 32-bit integer", t->dump()));
    // The value is now known to lie in 0 to 4294967295, so neither conversion can change it.
    r.max_tokens = static_cast<std::uint32_t>(t->get<std::uint64_t>());
  }
  auto purpose = opt_string(value, "purpose");
  if (!purpose) return util::fail(purpose.error());
  r.purpose = std::move(*purpose);
  auto image = opt_string(value, "image_jpeg");
  if (!image) return util::fail(image.error());
  r.image_jpeg = std::move(*image);

  if (auto im = value.find("images"); im != value.end() && !im->is_null()) {
    if (!im->is_array()) return util::fail(wrong_type("images", *im, "an array of strings or null"));
    std::vector<std::string> list;
    list.reserve(im->size());
    for (const auto& e : *im) {
      // One element that is not a string refuses the whole request, and the list built so far is
      // discarded.
      if (!e.is_string()) return util::fail(wrong_type("images", e, "a string in the array"));
      list.push_back(e.get<std::string>());
    }
    // An empty array arrives here too and yields a present but empty list, unlike null, which
    // leaves the field unset.
    r.images = std::move(list);
  }
  return r;
}

// The ordered JSON type keeps the keys in the order they are assigned here.
util::ordered_json to_json(const AiReply& r) {
  util::ordered_json o = util::ordered_json::object();
  o["text"] = r.text;
  o["model"] = r.model;
  o["input_tokens"] = r.input_tokens;
  o["output_tokens"] = r.output_tokens;
  o["stop_reason"] = r.stop_reason;
  return o;
}

util::ordered_json to_json(const AiDelta& d) {
  util::ordered_json o = util::ordered_json::object();
  o["request_id"] = d.request_id;
  o["text"] = d.text;
  return o;
}

}  // namespace claude
