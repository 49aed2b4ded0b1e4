#pragma once
// Helpers for tests against the test environment's sound server and its clients: programs
// found on PATH, pactl, level events, and stand-in processes named like call apps.
#include <filesystem>
#include <string>
#include <vector>

#include "util/child.hpp"
#include "util/json.hpp"

namespace testsupport {

// The program's path on PATH, else its bare name.
inline std::string tool(const std::string& name) { return util::find_program(name).value_or(name); }

// Runs pactl with these arguments and returns its output (trimmed).
inline std::string pactl(std::vector<std::string> args) {
  args.insert(args.begin(), tool("pactl"));
  auto out = util::run_capture(args);
  std::string s = out ? *out : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Whether the collected messages hold an "audio:level" event of this source.
inline bool has_level(const std::vector<util::json>& ms, const std::string& key) {
  for (const auto& m : ms)
    if (m.value("event", "") == "audio:level" && m["payload"]["source"] == key) return true;
  return false;
}

// A copy of /bin/sleep named `name` in `dir`, started for `seconds`.
inline util::Child renamed_sleep(const std::filesystem::path& dir, const std::string& name,
                                 const std::string& seconds) {
  auto copy = dir / name;
  std::filesystem::copy_file("/bin/sleep", copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  return util::spawn({copy.string(), seconds}).value();
}

}  // namespace testsupport
