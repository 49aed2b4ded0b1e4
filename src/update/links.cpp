/*
 * Checks an address or a pane name first and only then hands anything to the desktop. A page given
 * to open_link must lie under the origin and then passes through open_in_browser, so the https
 * test applies to it as well. Sound settings are looked up on PATH and started without waiting for
 * them.
 */
#include "update/links.hpp"

#include <vector>

#include <fmt/format.h>

#include "platform/opener.hpp"
#include "platform/words.hpp"
#include "util/child.hpp"

namespace links {

namespace {

constexpr const char* refused = "Refusing to open an unexpected address.";

// The sound settings of the common desktops, with the arguments that open their input page.
struct Tool {
  const char* program;
  std::vector<std::string> args;
};

const std::vector<Tool>& sound_settings() {
  static const std::vector<Tool> tools{
      {"gnome-control-center", {"sound"}},
      {"pavucontrol", {"--tab=4"}},
  };
  return tools;
}

}  // namespace

std::string support_link() { return "mailto:" TOLVIK_SUPPORT_EMAIL; }

util::Status open_in_browser(const std::string& address) {
  if (!address.starts_with("https://")) return util::fail(refused);
  if (auto s = platform::open_path(address); !s) return util::fail(fmt::format("Could not open the browser: {}", s.error()));
  return {};
}

util::Status open_link(const std::string& url, const std::string& origin) {
  if (url == support_link()) {
    if (auto s = platform::open_path(url); !s) return util::fail(s.error());
    return {};
  }
  // The added slash ends the host name, so a longer host that merely begins with the origin's text
  // does not match.
  if (url.starts_with(origin + "/")) return open_in_browser(url);
  return util::fail(refused);
}

util::Status open_privacy_settings(const std::string& pane) {
  if (pane == "screen") return {};
  if (pane != "microphone") return util::fail("Unknown settings pane");
  // The first tool found is the one used: if it fails to start, its error is returned and later
  // entries are not tried.
  for (const Tool& t : sound_settings()) {
    auto path = util::find_program(t.program);
    if (!path) continue;
    // The resolved path goes first because spawn_detached does not search PATH.
    std::vector<std::string> argv{*path};
    argv.insert(argv.end(), t.args.begin(), t.args.end());
    if (auto s = util::spawn_detached(argv); !s) return util::fail(s.error());
    return {};
  }
  return util::fail(fmt::format(
      "On {} every app may use the microphone; there is no permission to change. Choose the "
      "microphone in your sound settings.",
      platform::words::this_computer));
}

}  // namespace links
