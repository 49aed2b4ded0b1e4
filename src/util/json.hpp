#pragma once
// JSON types: `ordered_json` for records written in field order, `json` (keys sorted) elsewhere.
#include <nlohmann/json.hpp>
#include <cstddef>
#include <string>
#include <string_view>

namespace util {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Compact text of a value; invalid UTF-8 inside strings is replaced, never thrown on.
std::string dump(const json& v);
std::string dump(const ordered_json& v);

// A value converted between the two kinds, keeping member order as it stands.
ordered_json to_ordered(const json& v);

// How many objects and arrays may lie inside each other in any JSON the core reads from
// outside: page messages, stored rows, the settings and window-state files, AI events and
// error bodies, the update notice. The pages write a handful of levels. Every reader counts
// the depth while it parses, so nothing recursive ever runs on a deeper value.
inline constexpr std::size_t json_max_depth = 256;

// "nested deeper than 256 levels", for the error texts of the readers.
std::string too_deep_text();

// The nesting depth of a value (0 for a scalar, 1 for [] or {}), counted without recursion.
std::size_t depth(const json& v);

// Builds a value from the parser's events as the library's own builder does, counting the
// depth: an object or array beyond json_max_depth is left out (a member holding it reads
// null) and marks the read too deep. Derive from it to watch keys; call the base.
class BoundedBuilder : public nlohmann::json_sax<json> {
 public:
  explicit BoundedBuilder(json& root) : dom_(root, false) {}
  bool null() override;
  bool boolean(bool v) override;
  bool number_integer(number_integer_t v) override;
  bool number_unsigned(number_unsigned_t v) override;
  bool number_float(number_float_t v, const string_t& s) override;
  bool string(string_t& v) override;
  bool binary(binary_t& v) override;
  bool start_object(std::size_t n) override;
  bool key(string_t& k) override;
  bool end_object() override;
  bool start_array(std::size_t n) override;
  bool end_array() override;
  bool parse_error(std::size_t pos, const std::string& token, const nlohmann::detail::exception& e) override;

  bool too_deep() const { return too_deep_; }
  std::size_t depth() const { return depth_; }  // objects and arrays open at this event

 private:
  bool deep() const { return depth_ > json_max_depth; }
  bool enter();  // one level in: false when it lies beyond the bound
  bool leave();  // one level out: false when the level left lay beyond the bound
  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

enum class JsonFault { none, malformed, too_deep };

struct ParsedJson {
  JsonFault fault = JsonFault::none;
  // The value. Too deep: the value with every object and array beyond the bound left out, so
  // that a caller can still answer by its shallow members. Malformed: a discarded value.
  json value;
  explicit operator bool() const { return fault == JsonFault::none; }
};

// Parses one JSON text (white space may surround it, nothing else may follow) with the depth
// bound. `builder` (optional) is a derived builder that watches keys; it must build `value`.
ParsedJson parse_json(std::string_view text);
JsonFault parse_json(std::string_view text, BoundedBuilder& builder);

}  // namespace util
