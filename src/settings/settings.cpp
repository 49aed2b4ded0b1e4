/*
 * Turns settings text into a Settings value and back, and loads, saves and adjusts such values.
 * Reading goes from the file's text through encoding checks and a parser that refuses repeated
 * top-level keys to a typed read of each field. Reading and writing walk the same field list, so a
 * key and its member are paired in one place. parse and from_json report why they refuse an input,
 * while Settings::load turns every such failure into defaults. normalise is a separate step that
 * neither load nor save runs.
 */
#include "settings/settings.hpp"

#include <set>
#include <vector>

#include "util/fs.hpp"
#include "util/utf8.hpp"

namespace {

using util::json;

// Calls f(name, member) for every field in declaration order.
template <class S, class F>
void for_each_field(S& s, F&& f) {
  // This order is also the key order of the written file, since to_json walks the list into an
  // ordered object. A member missing from the list is neither read nor written.
  f("provider", s.provider);
  f("anthropic_workspace_id", s.anthropic_workspace_id);
  f("openai_fast_model", s.openai_fast_model);
  f("openai_deep_model", s.openai_deep_model);
  f("openai_base_url", s.openai_base_url);
  f("fast_model", s.fast_model);
  f("deep_model", s.deep_model);
  f("fast_effort", s.fast_effort);
  f("deep_effort", s.deep_effort);
  f("response_style", s.response_style);
  f("theme", s.theme);
  f("whisper_model", s.whisper_model);
  f("language", s.language);
  f("capture_mic", s.capture_mic);
  f("capture_system", s.capture_system);
  f("shortcut", s.shortcut);
  f("request_timeout_secs", s.request_timeout_secs);
  f("user_name", s.user_name);
  f("hide_from_capture", s.hide_from_capture);
  f("auto_answer", s.auto_answer);
  f("detect_meetings", s.detect_meetings);
  f("assistant_opacity", s.assistant_opacity);
  f("assistant_font_size", s.assistant_font_size);
  f("show_in_dock", s.show_in_dock);
  f("show_menu_bar_icon", s.show_menu_bar_icon);
  f("assistant_always_on_top", s.assistant_always_on_top);
  f("assistant_all_spaces", s.assistant_all_spaces);
  f("assistant_focus_on_show", s.assistant_focus_on_show);
  f("click_through_shortcut", s.click_through_shortcut);
  f("detect_interval_secs", s.detect_interval_secs);
  f("diagnostic_logging", s.diagnostic_logging);
}

// Scalars are shown with their value, containers only by kind, which keeps a large array out of
// the error text.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + util::dump(v) + "`";
    case json::value_t::string: return "string " + util::dump(v);
    case json::value_t::number_float: return "floating point `" + util::dump(v) + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + util::dump(v) + "`";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

// For the name theme, the value 5 and the expectation "a string" the text is: invalid value for
// `theme`: integer `5`, expected a string.
std::string wrong(const char* name, const json& v, const char* expected) {
  return std::string("invalid value for `") + name + "`: " + describe(v) + ", expected " + expected;
}

// The member's type picks the overload. `out` is written only after the check, so a refused value
// leaves it as it was.
util::Status read_field(const char* name, const json& v, std::string& out) {
  if (!v.is_string()) return util::fail(wrong(name, v, "a string"));
  out = v.get<std::string>();
  return {};
}

// Nothing is coerced: 0, 1 and "true" are refused.
util::Status read_field(const char* name, const json& v, bool& out) {
  if (!v.is_boolean()) return util::fail(wrong(name, v, "a boolean"));
  out = v.get<bool>();
  return {};
}

// Integers only: nlohmann keeps "60.0" and "6e1" as floating point, which are refused here.
util::Status read_field(const char* name, const json& v, std::uint64_t& out) {
  if (v.is_number_unsigned()) {
    out = v.get<std::uint64_t>();
    return {};
  }
  // Reached by values stored as signed; 7 passes and -1 falls through to the error.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    out = static_cast<std::uint64_t>(v.get<std::int64_t>());
    return {};
  }
  return util::fail(wrong(name, v, "u64"));
}

// The range is tested on the wide value before narrowing: 255 passes, while 256 is refused instead
// of wrapping to 0.
util::Status read_field(const char* name, const json& v, std::uint8_t& out) {
  bool ok = (v.is_number_unsigned() && v.get<std::uint64_t>() <= 255) ||
            (v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 255);
  if (!ok) return util::fail(wrong(name, v, "u8"));
  out = static_cast<std::uint8_t>(v.get<std::int64_t>());
  return {};
}

// Builds the value while refusing a key repeated in the top-level object.
class StrictBuilder : public util::BoundedBuilder {
 public:
  using BoundedBuilder::BoundedBuilder;
  // Returning false stops the parse at the repeated key. Nested objects are not checked.
  bool key(string_t& k) override {
    if (depth() == 1 && !top_keys_.insert(k).second) {
      duplicate_ = true;
      return false;
    }
    return BoundedBuilder::key(k);
  }
  bool duplicate() const { return duplicate_; }

 private:
  std::set<std::string> top_keys_;
  bool duplicate_ = false;
};

}  // namespace

namespace settings {

// Starts from the defaults and overwrites what is present: a missing key keeps its default and an
// unknown key is ignored.
util::Result<Settings> from_json(const json& value) {
  if (!value.is_object()) return util::fail("invalid type: " + describe(value) + ", expected struct Settings");
  Settings s;
  util::Status status;
  for_each_field(s, [&](const char* name, auto& member) {
    // The walk cannot be broken off, so after the first error the remaining fields are passed over
    // and that error is kept.
    if (!status) return;
    auto it = value.find(name);
    if (it == value.end()) return;
    // A key holding null is not a missing key: each overload refuses null.
    status = read_field(name, *it, member);
  });
  if (!status) return util::fail(status.error() + " (struct Settings)");
  return s;
}

util::Result<Settings> parse(std::string_view text) {
  if (!util::is_valid_utf8(text)) return util::fail("settings file is not UTF-8");
  // A byte-order mark is valid UTF-8, so the check above lets it through.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return util::fail("settings file starts with a byte-order mark");
  json root;
  StrictBuilder builder(root);
  util::JsonFault fault = util::parse_json(text, builder);
  // Asked before the fault, so that a repeated key gets its own text whatever fault the stopped
  // parse reports.
  if (builder.duplicate()) return util::fail("duplicate field in struct Settings");
  if (fault == util::JsonFault::too_deep) return util::fail("settings file " + util::too_deep_text());
  if (fault != util::JsonFault::none) return util::fail("invalid settings file");
  return from_json(root);
}

util::ordered_json to_json(const Settings& s) {
  util::ordered_json out = util::ordered_json::object();
  for_each_field(s, [&](const char* name, const auto& member) {
    using T = std::decay_t<decltype(member)>;
    if constexpr (std::is_same_v<T, std::uint8_t>)
      out[name] = static_cast<unsigned>(member);
    else
      out[name] = member;
  });
  return out;
}

// Indented by two blanks, with non-ASCII text kept as it is. Bytes that are not UTF-8 are
// replaced; the default handler would throw.
std::string to_file_text(const Settings& s) {
  return to_json(s).dump(2, ' ', false, util::ordered_json::error_handler_t::replace);
}

}  // namespace settings

// A missing file and a single bad field end alike: the whole result is defaults, and the reason is
// dropped.
Settings Settings::load(const std::filesystem::path& path) {
  auto text = util::read_file(path);
  if (!text) return Settings{};
  auto parsed = settings::parse(*text);
  return parsed ? *parsed : Settings{};
}

util::Status Settings::save(const std::filesystem::path& path) const {
  return util::write_file_atomic(path, settings::to_file_text(*this));
}

// Afterwards at least one of the dock entry and the menu bar icon is on, and the interval lies in
// 2 to 60: 0 becomes 2, 90 becomes 60.
void Settings::normalise() {
  if (!show_in_dock) show_menu_bar_icon = true;
  if (detect_interval_secs < 2) detect_interval_secs = 2;
  if (detect_interval_secs > 60) detect_interval_secs = 60;
}
