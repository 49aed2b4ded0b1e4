// The process scan and the call-app table.
#include <array>
#include <string_view>

#include "detection/detect.hpp"
#include "util/child.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace detect {

namespace {

struct Group {
  std::vector<std::string_view> names;
  std::string_view app;
};

// In this order: the first group with a running process names the call. Besides the names the
// apps have on macOS, each group holds the names their Linux builds run as; those that differ
// only in case ("zoom", "slack") are matched by the entries already there.
const std::array<Group, 7>& table() {
  static const std::array<Group, 7> groups{{
      {{"CptHost"}, "Zoom"},
      {{"MSTeams", "ms-teams", "Teams", "Microsoft Teams", "Microsoft Teams (work or school)",
        "teams-for-linux"}, "Microsoft Teams"},
      {{"Webex", "CiscoCollabHost", "atmgr", "Cisco Webex Meetings"}, "Webex"},
      {{"zoom.us", "Zoom"}, "Zoom"},
      {{"Slack"}, "Slack"},
      {{"Discord"}, "Discord"},
      {{"Google Chrome", "chrome", "Safari", "Arc", "Brave Browser", "brave", "Microsoft Edge", "msedge", "firefox",
        "firefox-esr", "chromium"},
       "a browser call"},
  }};
  return groups;
}

std::string_view without_exe(std::string_view s) {
  if (s.size() >= 4) {
    std::string_view tail = s.substr(s.size() - 4);
    if (tail == ".exe" || tail == ".EXE") s.remove_suffix(4);
  }
  return s;
}

}  // namespace

std::vector<std::string> process_names() {
  auto out = util::run_capture({"/bin/ps", "-axco", "comm"});
  std::vector<std::string> names;
  if (!out) return names;
  std::string text = util::valid_utf8(*out);
  std::size_t at = 0;
  bool header = true;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    if (header) {
      header = false;
      continue;
    }
    names.emplace_back(util::trim(line));
  }
  return names;
}

std::optional<std::string> call_app_name(const std::vector<std::string>& names) {
  for (const Group& g : table())
    for (std::string_view wanted : g.names)
      for (const std::string& entry : names)
        if (util::ascii_iequal(without_exe(entry), wanted)) return std::string(g.app);
  return std::nullopt;
}

util::ordered_json meeting_detected(const std::string& app) {
  util::ordered_json j = util::ordered_json::object();
  j["app"] = app;
  return j;
}

}  // namespace detect
