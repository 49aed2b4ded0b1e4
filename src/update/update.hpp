#pragma once
// The update check: the vendor's notice "version.json" says which version is newest and where
// it can be downloaded. Only a notice that names a newer version on the vendor's own site
// counts; every failure means "no update".
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "http/client.hpp"
#include "util/json.hpp"

namespace update {

struct UpdateInfo {
  std::string version;
  std::string url;
};

// Whether `candidate` is a newer dotted version than `current`. Parts are unsigned decimal
// numbers (a leading "+" allowed); any other part counts as 0. The first differing part
// decides; with one list a prefix of the other, the longer one is newer.
bool is_newer(std::string_view candidate, std::string_view current);

// The vendor's notice address: the origin followed by "/version.json".
std::string notice_address(const std::string& origin);

// Reads a notice body: an update when `version` and `url` are strings, `url` lies under
// `origin` + "/" and `version` is newer than `current`.
std::optional<UpdateInfo> read_notice(std::string_view body, const std::string& origin, std::string_view current);

// Fetches and reads the notice within `limit`; nothing on any failure. Logs nothing.
std::optional<UpdateInfo> update_check(const http::Client& client, const std::string& origin,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10));

// The reply: {"version", "url"} or null.
util::ordered_json to_json(const std::optional<UpdateInfo>& info);

}  // namespace update
