/*
 * Answers requests on the app's scheme, builds page addresses and decides where a web view may
 * navigate. respond reduces the address to a path with origin_path and hands that to the caller's
 * lookup, while navigation_allowed does its own stricter test. No state is kept between calls.
 */
#include "shell/pages.hpp"

#include <string>

namespace shell {

namespace {

constexpr std::string_view page_path = "/index.html";

// The path of an address on the app's origin ("/assets/a.js"), without query or fragment;
// nothing when the address is not on the origin.
std::optional<std::string_view> origin_path(std::string_view uri) {
  if (uri.substr(0, origin.size()) != origin) return std::nullopt;
  std::string_view rest = uri.substr(origin.size());
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  return rest.substr(0, rest.find_first_of("?#"));
}

}  // namespace

bool navigation_allowed(std::string_view uri) {
  if (uri.substr(0, origin.size()) != origin) return false;
  std::string_view rest = uri.substr(origin.size());
  if (rest.substr(0, page_path.size()) != page_path) return false;
  rest.remove_prefix(page_path.size());
  // A query is refused: "/index.html?x" leaves "?x", while "/index.html#x" leaves "#x" and passes.
  return rest.empty() || rest.front() == '#';
}

std::string page_uri(std::string_view relative) {
  std::string uri(origin);
  uri += '/';
  uri += relative;
  return uri;
}

PageResponse respond(std::string_view uri, const AssetLookup& lookup, std::string_view csp) {
  static constexpr std::string_view not_found = "Not found";
  PageResponse r{404, "Not Found", "text/plain", not_found, {}};
  auto path = origin_path(uri);
  std::optional<config::Asset> asset = path ? lookup(*path) : std::nullopt;
  // The response only views mime and body, so their storage must outlive it.
  if (asset) r = PageResponse{200, "OK", asset->mime, asset->bytes, {}};
  r.headers = {{"Content-Type", std::string(r.mime)}, {"Content-Security-Policy", std::string(csp)}};
  return r;
}

}  // namespace shell
