/*
 * Checks how an AiError is worded for the user and how a service's answer is turned into one. The
 * first test compares claude::text with fixed sentences; the second passes status, retry hint and
 * body to read_error_response, and calls classify directly for errors that have no HTTP status of
 * their own; the third covers the number format of the retry hint. The tests are tables of input
 * and wanted value, so a new rule is covered by adding a row.
 */
#include "claude/error.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/nested.hpp"
#include "util/json.hpp"

using claude::AiError;
using K = AiError::Kind;

namespace {

TEST(AiErrorText, EachKindHasItsText) {
  struct Case {
    AiError e;
    const char* text;
  } cases[] = {
      {AiError::of(K::NoKey), "No API key saved for the selected AI provider. Add one in Settings."},
      {AiError::of(K::Auth), "The API key was rejected. Check it in Settings."},
      {AiError::rate_limited(std::nullopt), "Rate limit reached."},
      {AiError::rate_limited(7), "Rate limit reached. Try again in 7s."},
      {AiError::rate_limited(0), "Rate limit reached. Try again in 0s."},
      {AiError::of(K::Overloaded), "The AI service is temporarily overloaded. Try again shortly."},
      {AiError::of(K::Timeout), "The request timed out."},
      {AiError::of(K::Cancelled), "Cancelled."},
      {AiError::of(K::Refused), "The model declined this request."},
      {AiError::other("Just this."), "Just this."},
      {AiError::api("bad input", 500), "API error (500): bad input"},
      {AiError::api("stream error", 0), "API error (0): stream error"},
      {AiError::network("Connection refused"), "Network error: Connection refused"},
  };
  for (const auto& c : cases) EXPECT_EQ(claude::text(c.e), c.text);
}

TEST(ErrorResponse, StatusTypeAndBodyDecideTheError) {
  // The two objects around the arrays take the nesting past util::json_max_depth. The type would
  // mean Auth if this body were parsed, so the last row, which wants the raw text with status 500,
  // shows that the depth limit holds.
  const std::string deep = R"({"error":{"type":"authentication_error","message":"m","x":)" +
                           testsupport::nested_arrays(util::json_max_depth) + "}}";
  // Pastes both strings in without escaping, so they must not hold quotes or backslashes.
  auto body = [](const char* type, const char* message) {
    return std::string(R"({"error":{"type":")") + type + R"(","message":")" + message + R"("}})";
  };
  struct Case {
    const char* what;
    std::uint16_t status;
    std::optional<std::string_view> retry_after;
    std::string body;
    // Compared as a whole error. A 401 wins over an unreadable body, and a known type in the body
    // wins over the status: rate_limit_error with 529 is a rate limit, not an overload. Without a
    // string message in the body, the raw body becomes the message.
    AiError want;
  } cases[] = {
      {"401 whatever the body", 401, std::nullopt, "not json", AiError::of(K::Auth)},
      {"type says authentication", 400, std::nullopt, body("authentication_error", "x"), AiError::of(K::Auth)},
      {"429 with a hint", 429, "7", "", AiError::rate_limited(7)},
      {"429 with a date", 429, "Wed, 21 Oct 2026 07:28:00 GMT", "", AiError::rate_limited(std::nullopt)},
      {"type beats 529", 529, std::nullopt, body("rate_limit_error", "slow"), AiError::rate_limited(std::nullopt)},
      {"529", 529, std::nullopt, "", AiError::of(K::Overloaded)},
      {"type says overloaded", 500, std::nullopt, body("overloaded_error", "busy"), AiError::of(K::Overloaded)},
      {"raw body when not json", 503, std::nullopt, "<html>down</html>", AiError::api("<html>down</html>", 503)},
      {"message from the body", 400, std::nullopt, body("invalid_request_error", "max_tokens too large"),
       AiError::api("max_tokens too large", 400)},
      {"message not a string", 500, std::nullopt, R"({"error":{"message":5}})", AiError::api(R"({"error":{"message":5}})", 500)},
      {"invalid utf-8 replaced", 500, std::nullopt, "bad \xff byte", AiError::api("bad \xef\xbf\xbd byte", 500)},
      {"empty body", 502, std::nullopt, "", AiError::api("", 502)},
      {"nested too deep reads as not JSON", 500, std::nullopt, deep, AiError::api(deep, 500)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(claude::read_error_response(c.status, c.retry_after, c.body), c.want);
  }
  // Error events inside a stream come with status 0.
  EXPECT_EQ(claude::classify(0, "", "stream error", std::nullopt), AiError::api("stream error", 0));
  EXPECT_EQ(claude::classify(0, "rate_limit_error", "m", std::nullopt), AiError::rate_limited(std::nullopt));
}

TEST(ErrorResponse, RetryAfterIsANumberOfSecondsRoundedUp) {
  const auto max = std::numeric_limits<std::uint64_t>::max();
  // Fractions round up, 1.2 to 2, so the wait is not shorter than asked. Negative numbers and NaN
  // become 0; 1e400 and 2^64, which is one past the largest value, become max. Anything around the
  // number, even a blank, means no hint at all.
  struct Case {
    std::string value;
    std::optional<std::uint64_t> seconds;
  } cases[] = {
      {"7", 7},           {"0.1", 1},        {"1.2", 2},         {"20", 20},   {"0", 0},    {"-3", 0},
      {"+5", 5},          {"2.5e1", 25},     {"1e400", max},     {"inf", max}, {"NaN", 0},  {"-inf", 0},
      {"18446744073709551616", max},         {"", std::nullopt}, {"abc", std::nullopt},
      {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},           {"5s", std::nullopt},
      {" 5", std::nullopt}, {"5\x01", std::nullopt},             {"5\xc2\xa0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(claude::retry_after_seconds(c.value), c.seconds) << "'" << c.value << "'";
}

}  // namespace
