#pragma once
// JSON types: `ordered_json` for records written in field order, `json` (keys sorted) elsewhere.
#include <nlohmann/json.hpp>
#include <string>

namespace util {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Compact text of a value; invalid UTF-8 inside strings is replaced, never thrown on.
std::string dump(const json& v);
std::string dump(const ordered_json& v);

// A value converted between the two kinds, keeping member order as it stands.
ordered_json to_ordered(const json& v);

}  // namespace util
