/*
 * Fetches the vendor's notice into memory with a size cap, parses it as JSON and compares its
 * version with the one built in. update_check does the transfer and passes the finished body to
 * read_notice, which works without the network. A failed transfer, an odd notice and a version
 * that is not newer all give the same empty result.
 */
#include "update/update.hpp"

#include <atomic>
#include <cstdint>
#include <vector>

#include "util/utf8.hpp"

namespace update {

namespace {

// A notice is a few hundred bytes; anything far larger is not one.
constexpr std::size_t max_notice_bytes = 1 << 20;

std::uint64_t part_value(std::string_view p) {
  if (!p.empty() && p.front() == '+') p.remove_prefix(1);
  if (p.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return 0;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. With v =
    // 1844674407370955161 the digit 5 still fits, while 6 lowers the limit to 1844674407370955160
    // and is refused.
    if (v > (UINT64_MAX - d) / 10) return 0;  // too large for 64 bits
    v = v * 10 + d;
  }
  return v;
}

std::vector<std::uint64_t> parts(std::string_view text) {
  text = util::trim(text);
  std::vector<std::uint64_t> out;
  for (;;) {
    auto dot = text.find('.');
    // Without a dot, substr takes the whole rest, so there is at least one part; empty text gives
    // a single 0.
    out.push_back(part_value(text.substr(0, dot)));
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

bool is_newer(std::string_view candidate, std::string_view current) { return parts(candidate) > parts(current); }

std::string notice_address(const std::string& origin) { return origin + "/version.json"; }

std::optional<UpdateInfo> read_notice(std::string_view body, const std::string& origin, std::string_view current) {
  util::ParsedJson parsed = util::parse_json(body);
  const util::json& notice = parsed.value;
  if (!parsed || !notice.is_object()) return std::nullopt;
  auto version = notice.find("version");
  auto url = notice.find("url");
  if (version == notice.end() || url == notice.end() || !version->is_string() || !url->is_string())
    return std::nullopt;
  UpdateInfo info{version->get<std::string>(), url->get<std::string>()};
  if (!info.url.starts_with(origin + "/")) return std::nullopt;
  if (!is_newer(info.version, current)) return std::nullopt;
  return info;
}

std::optional<UpdateInfo> update_check(const http::Client& client, const std::string& origin,
                                       std::chrono::milliseconds limit) {
  http::Request req;
  req.url = notice_address(origin);
  req.timeout = limit;
  // A notice that moved is followed, over https only and for a few steps.
  req.follow_redirects = true;
  req.max_redirects = 5;
  req.redirect_to_http = false;
  std::string body;
  bool too_large = false;
  std::atomic<bool> cancel{false};
  auto outcome = client.send(
      req, cancel, [](const http::Head&) { return true; },
      [&](std::string_view piece) {
        if (body.size() + piece.size() > max_notice_bytes) {
          // Returning false stops the transfer; the flag lets the check after send reject the
          // partial body whatever outcome is reported.
          too_large = true;
          return false;
        }
        body.append(piece);
        return true;
      });
  if (outcome.end != http::Outcome::End::Complete || too_large) return std::nullopt;
  return read_notice(body, origin, TOLVIK_VERSION);
}

util::ordered_json to_json(const std::optional<UpdateInfo>& info) {
  if (!info) return util::ordered_json(nullptr);
  util::ordered_json j = util::ordered_json::object();
  j["version"] = info->version;
  j["url"] = info->url;
  return j;
}

}  // namespace update
