/*
 * Turns JSON values into text and parses text with a limit on nesting. The parser reports each
 * event to a BoundedBuilder, which passes it on to dom_ or swallows it when it lies too deep, and
 * parsing continues either way. That is how the result can tell malformed text from text that is
 * merely nested too far.
 */
#include "util/json.hpp"

#include <fmt/format.h>

#include <vector>

namespace util {

// Gives one line without indentation. Invalid UTF-8 in a string is replaced by U+FFFD; the
// library's default would throw.
std::string dump(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string dump(const ordered_json& v) {
  return v.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

ordered_json to_ordered(const json& v) {
  switch (v.type()) {
    case json::value_t::object: {
      ordered_json o = ordered_json::object();
      for (auto it = v.begin(); it != v.end(); ++it) o[it.key()] = to_ordered(it.value());
      return o;
    }
    case json::value_t::array: {
      ordered_json a = ordered_json::array();
      for (const auto& e : v) a.push_back(to_ordered(e));
      return a;
    }
    case json::value_t::string: return v.get_ref<const std::string&>();
    case json::value_t::boolean: return v.get<bool>();
    case json::value_t::number_integer: return v.get<std::int64_t>();
    case json::value_t::number_unsigned: return v.get<std::uint64_t>();
    case json::value_t::number_float: return v.get<double>();
    case json::value_t::null: return nullptr;
    // Binary and discarded values have no plain JSON form and become null.
    default: return nullptr;
  }
}

std::string too_deep_text() { return fmt::format("nested deeper than {} levels", json_max_depth); }

// Counts nested arrays and objects: 5 gives 0, [] gives 1 and {"a":[1]} gives 2. The list of
// pending values replaces recursion, so deep nesting cannot exhaust the call stack.
std::size_t depth(const json& v) {
  std::size_t deepest = 0;
  std::vector<std::pair<const json*, std::size_t>> todo{{&v, 0}};
  while (!todo.empty()) {
    auto [at, level] = todo.back();
    todo.pop_back();
    if (!at->is_structured()) continue;
    deepest = std::max(deepest, level + 1);
    for (const auto& child : *at) todo.emplace_back(&child, level + 1);
  }
  return deepest;
}

// For this and the other events, true tells the parser to go on. A swallowed event returns true as
// well, so excess depth does not look like a syntax error.
bool BoundedBuilder::null() { return deep() || dom_.null(); }
bool BoundedBuilder::boolean(bool v) { return deep() || dom_.boolean(v); }
bool BoundedBuilder::number_integer(number_integer_t v) { return deep() || dom_.number_integer(v); }
bool BoundedBuilder::number_unsigned(number_unsigned_t v) { return deep() || dom_.number_unsigned(v); }
bool BoundedBuilder::number_float(number_float_t v, const string_t& s) { return deep() || dom_.number_float(v, s); }
bool BoundedBuilder::string(string_t& v) { return deep() || dom_.string(v); }
bool BoundedBuilder::binary(binary_t& v) { return deep() || dom_.binary(v); }
bool BoundedBuilder::key(string_t& k) { return deep() || dom_.key(k); }

bool BoundedBuilder::enter() {
  if (++depth_ <= json_max_depth) return true;
  too_deep_ = true;
  return false;
}

// Compares before lowering the count, so that an end is passed on exactly when its start was. With
// a limit of 3, a fourth opening raises depth_ to 4 and is swallowed; its end still sees 4, is
// swallowed too and brings depth_ back to 3.
bool BoundedBuilder::leave() { return depth_-- <= json_max_depth; }

bool BoundedBuilder::start_object(std::size_t n) { return !enter() || dom_.start_object(n); }
bool BoundedBuilder::end_object() { return !leave() || dom_.end_object(); }
bool BoundedBuilder::start_array(std::size_t n) { return !enter() || dom_.start_array(n); }
bool BoundedBuilder::end_array() { return !leave() || dom_.end_array(); }

bool BoundedBuilder::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

JsonFault parse_json(std::string_view text, BoundedBuilder& builder) {
  // The last two arguments make text after the value an error and refuse comments.
  bool ok = json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true, false);
  if (!ok) return JsonFault::malformed;
  // Malformed text is reported as such even if it was also too deep.
  return builder.too_deep() ? JsonFault::too_deep : JsonFault::none;
}

ParsedJson parse_json(std::string_view text) {
  ParsedJson out;
  BoundedBuilder builder(out.value);
  out.fault = parse_json(text, builder);
  // Drops the partly built tree. After too_deep the value stays, without the parts that were
  // swallowed, so callers must look at the fault before using it.
  if (out.fault == JsonFault::malformed) out.value = json(json::value_t::discarded);
  return out;
}

}  // namespace util
