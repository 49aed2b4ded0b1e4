#pragma once
// What the app's own scheme serves and which page addresses a web view may show. Pure
// functions, so that they can be checked without a display.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.hpp"

namespace shell {

// The scheme and origin the pages are served from.
inline constexpr std::string_view scheme = "tolvik";
inline constexpr std::string_view origin = "tolvik://localhost";

// The one page address both windows show: tolvik://localhost/index.html with any fragment.
bool navigation_allowed(std::string_view uri);

// The full address of a window's page ("index.html#assistant" -> tolvik://localhost/index.html#assistant).
std::string page_uri(std::string_view relative);

struct PageResponse {
  int status = 404;
  std::string_view reason;
  std::string_view mime;
  std::string_view body;
  // Content-Type and the pages' Content-Security-Policy, on every answer.
  std::vector<std::pair<std::string, std::string>> headers;
};

using AssetLookup = std::function<std::optional<config::Asset>(std::string_view path)>;

// The answer to one request on the app's scheme: the asset at the address's path (query and
// fragment ignored), or 404 for an unknown path or another host.
PageResponse respond(std::string_view uri, const AssetLookup& lookup, std::string_view csp);

}  // namespace shell
