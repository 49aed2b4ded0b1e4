// With no session bus the keyring cannot be reached: writes fail with a clear text, reads
// find nothing, and no text carries the key.
#include <gtest/gtest.h>

#include <chrono>

#include "keychain/keychain.hpp"

namespace {

using util::ordered_json;

TEST(KeychainUnavailable, WritesFailReadsFindNothing) {
  auto start = std::chrono::steady_clock::now();
  const std::string key = "sk-never-shown-1234";

  auto set = keychain::commands::key_set("anthropic", key);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().rfind("Keyring unavailable: ", 0), 0u) << set.error();
  EXPECT_GT(set.error().size(), std::string("Keyring unavailable: ").size());
  EXPECT_EQ(set.error().find("1234"), std::string::npos);

  auto del = keychain::commands::key_delete("openai");
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error().rfind("Keyring unavailable: ", 0), 0u) << del.error();

  EXPECT_EQ(keychain::get_key("anthropic"), std::nullopt);
  EXPECT_EQ(keychain::commands::key_status("anthropic"), ordered_json(false));
  EXPECT_EQ(keychain::commands::key_hint("openai"), ordered_json(nullptr));

  // The name check still comes first.
  auto bad = keychain::commands::key_status("Openai");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Unknown AI provider: Openai");

  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
