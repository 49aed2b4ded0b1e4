#include "util/json.hpp"

namespace util {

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
    default: return nullptr;
  }
}

}  // namespace util
