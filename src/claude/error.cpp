/*
 * Sorts service failures into the kinds of AiError and words them for the user. An error response
 * passes through read_error_response, which takes the type and message from the JSON body and the
 * delay from the header; classify then picks the kind from status and type. Errors inside a stream
 * go to the same classify directly. The delay survives only in a rate-limit error.
 */
#include "claude/error.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "util/json.hpp"
#include "util/utf8.hpp"

namespace claude {

std::string text(const AiError& e) {
  using K = AiError::Kind;
  switch (e.kind) {
    case K::NoKey: return "No API key saved for the selected AI provider. Add one in Settings.";
    case K::Auth: return "The API key was rejected. Check it in Settings.";
    case K::RateLimited:
      return e.retry_after ? fmt::format("Rate limit reached. Try again in {}s.", *e.retry_after) : "Rate limit reached.";
    case K::Overloaded: return "The AI service is temporarily overloaded. Try again shortly.";
    case K::Timeout: return "The request timed out.";
    case K::Cancelled: return "Cancelled.";
    case K::Refused: return "The model declined this request.";
    case K::Other: return e.message;
    case K::Api: return fmt::format("API error ({}): {}", e.status, e.message);
    case K::Network: return fmt::format("Network error: {}", e.message);
  }
  return e.message;
}

AiError classify(std::uint16_t status, std::string_view type, std::string message,
                 std::optional<std::uint64_t> retry_after) {
  // Status or type alone is enough, and the first match wins: a 401 is an Auth error whatever its
  // type says. The service's own message is kept only for the Api kind.
  if (status == 401 || type == "authentication_error") return AiError::of(AiError::Kind::Auth);
  if (status == 429 || type == "rate_limit_error") return AiError::rate_limited(retry_after);
  if (status == 529 || type == "overloaded_error") return AiError::of(AiError::Kind::Overloaded);
  return AiError::api(std::move(message), status);
}

std::optional<std::uint64_t> retry_after_seconds(std::string_view value) {
  for (char c : value)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return std::nullopt;
  std::string_view s = value;
  // std::from_chars accepts no leading plus, so one is dropped here. "+-5" keeps its plus and is
  // refused below.
  if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  // Named forms of infinity and not-a-number count as numbers too.
  auto lower_is = [&](std::string_view word) {
    if (s.size() != word.size() && !(s.size() == word.size() + 1 && s[0] == '-')) return false;
    std::string_view w = s.size() == word.size() ? s : s.substr(1);
    for (std::size_t i = 0; i < w.size(); ++i)
      if ((w[i] | 0x20) != word[i]) return false;
    return true;
  };
  double v = 0;
  if (lower_is("nan")) {
    v = std::numeric_limits<double>::quiet_NaN();
  } else if (lower_is("inf") || lower_is("infinity")) {
    v = s[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  } else {
    for (char c : s)
      if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+')) return std::nullopt;
    // The whole text must be a number: "1e" or "1-2" stops short of the end and gives nothing. For
    // 1e999 the end is reached but `v` is left unchanged, so the range case below has to set it.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (end != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
      // Too large in magnitude, or too small to tell from zero.
      bool negative = s[0] == '-';
      bool tiny = s.find_first_of("eE") != std::string_view::npos && s.find("e-") != std::string_view::npos;
      v = tiny ? 0.0 : (negative ? -INFINITY : INFINITY);
    } else if (ec != std::errc()) {
      return std::nullopt;
    }
  }
  // Zero, negative and not-a-number values mean no wait, which differs from nothing.
  if (std::isnan(v) || v <= 0) return 0;
  // Rounded up so that a retry does not come early: 1.2 becomes 2.
  double up = std::ceil(v);
  // 2^64 does not fit, and converting it would be undefined, so larger values and infinity are
  // capped.
  if (up >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(up);
}

AiError read_error_response(std::uint16_t status, std::optional<std::string_view> retry_after,
                            std::string_view body) {
  std::optional<std::uint64_t> seconds;
  if (retry_after) seconds = retry_after_seconds(*retry_after);
  std::string body_text = util::valid_utf8(body);
  util::ParsedJson parsed = util::parse_json(body_text);
  if (!parsed) parsed.value = nullptr;
  const util::json& v = parsed.value;
  // The default for a body without a usable error object, such as an HTML page: the whole text
  // becomes the message.
  std::string message = body_text;
  std::string type;
  if (v.is_object()) {
    auto err = v.find("error");
    if (err != v.end() && err->is_object()) {
      if (auto m = err->find("message"); m != err->end() && m->is_string()) message = m->get<std::string>();
      if (auto t = err->find("type"); t != err->end() && t->is_string()) type = t->get<std::string>();
    }
  }
  return classify(status, type, std::move(message), seconds);
}

}  // namespace claude
