#pragma once
// The user-facing failures of an AI request and the mapping of service errors onto them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace claude {

struct AiError {
  enum class Kind { NoKey, Auth, RateLimited, Overloaded, Timeout, Cancelled, Refused, Other, Api, Network };
  Kind kind = Kind::Other;
  std::string message;                       // Other, Api and Network
  std::uint16_t status = 0;                  // Api
  std::optional<std::uint64_t> retry_after;  // RateLimited, whole seconds

  static AiError of(Kind k) { return AiError{k, {}, 0, std::nullopt}; }
  static AiError other(std::string m) { return AiError{Kind::Other, std::move(m), 0, std::nullopt}; }
  static AiError api(std::string m, std::uint16_t s) { return AiError{Kind::Api, std::move(m), s, std::nullopt}; }
  static AiError network(std::string m) { return AiError{Kind::Network, std::move(m), 0, std::nullopt}; }
  static AiError rate_limited(std::optional<std::uint64_t> s) { return AiError{Kind::RateLimited, {}, 0, s}; }

  bool operator==(const AiError&) const = default;
};

// The text the pages show for the error.
std::string text(const AiError& e);

// Service status and error type to an error; status 0 stands for an error event in a stream.
AiError classify(std::uint16_t status, std::string_view type, std::string message,
                 std::optional<std::uint64_t> retry_after);

// Whole seconds of a "retry-after" value given as a number (rounded up); nothing for any
// other form, the date form included.
std::optional<std::uint64_t> retry_after_seconds(std::string_view value);

// The error of a response whose status is outside 200-299, from its "retry-after" header (when
// there is one) and its body bytes.
AiError read_error_response(std::uint16_t status, std::optional<std::string_view> retry_after,
                            std::string_view body);

}  // namespace claude
