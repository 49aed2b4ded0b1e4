// The key store against a real Secret Service (the test environment's gnome-keyring).
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "keychain/keychain.hpp"
#include "util/child.hpp"

namespace {

using util::ordered_json;

// An item written by another program: the generic schema that command-line tools use, with
// the same service and account attributes.
void store_outside(const std::string& account, const std::string& secret) {
  static const SecretSchema generic = [] {
    SecretSchema s{};
    s.name = "org.freedesktop.Secret.Generic";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  GError* err = nullptr;
  GHashTable* attrs = secret_attributes_build(&generic, "service", "com.tolvik.app", "account", account.c_str(), nullptr);
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  SecretService* svc = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err);
  ASSERT_NE(svc, nullptr) << (err ? err->message : "");
  bool ok = secret_service_store_sync(svc, &generic, attrs, SECRET_COLLECTION_DEFAULT, "outside", value, nullptr, &err);
  g_object_unref(svc);
  secret_value_unref(value);
  g_hash_table_unref(attrs);
  ASSERT_TRUE(ok) << (err ? err->message : "");
}

// What another program reads for service/account.
std::string lookup_outside(const std::string& account) {
  auto tool = util::find_program("secret-tool");
  if (!tool) return "<secret-tool missing>";
  auto out = util::run_capture({*tool, "lookup", "service", "com.tolvik.app", "account", account});
  return out ? *out : "<failed>";
}


class KeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TOLVIK_TEST_ENV")) GTEST_SKIP() << "needs scripts/test-env (its own keyring)";
    ASSERT_TRUE(keychain::delete_key("anthropic"));
    ASSERT_TRUE(keychain::delete_key("openai"));
  }
  void TearDown() override {
    if (!std::getenv("TOLVIK_TEST_ENV")) return;
    (void)keychain::delete_key("anthropic");
    (void)keychain::delete_key("openai");
  }
};

TEST_F(KeychainTest, StoresTrimmedKeyPerProviderAndRemovesIt) {
  ASSERT_EQ(keychain::commands::key_set("anthropic", "  \n sk-ant-secret-WXYZ\r\n"), ordered_json(nullptr));

  EXPECT_EQ(keychain::get_key("anthropic"), "sk-ant-secret-WXYZ");
  EXPECT_EQ(lookup_outside("anthropic_api_key"), "sk-ant-secret-WXYZ");
  EXPECT_EQ(keychain::commands::key_status("anthropic"), ordered_json(true));
  EXPECT_EQ(keychain::commands::key_hint("anthropic"), ordered_json("WXYZ"));
  // The other provider has its own item.
  EXPECT_EQ(keychain::commands::key_status("openai"), ordered_json(false));
  EXPECT_EQ(keychain::commands::key_hint("openai"), ordered_json(nullptr));

  // Replacing keeps one item with the new secret.
  ASSERT_TRUE(keychain::set_key("anthropic", "second"));
  EXPECT_EQ(keychain::get_key("anthropic"), "second");

  // Removing twice succeeds both times; afterwards there is no key.
  EXPECT_EQ(keychain::commands::key_delete("anthropic"), ordered_json(nullptr));
  EXPECT_EQ(keychain::commands::key_delete("anthropic"), ordered_json(nullptr));
  EXPECT_EQ(keychain::get_key("anthropic"), std::nullopt);
  EXPECT_EQ(keychain::commands::key_status("anthropic"), ordered_json(false));
}

TEST_F(KeychainTest, HintIsLastFourCharactersOfTrimmedKey) {
  struct Case {
    const char* key;
    const char* hint;
  } cases[] = {
      {"abc", "abc"},                                    // shorter than four: whole key
      {"abcd", "abcd"},
      {"sk-openai-0123456789", "6789"},
      {"key-\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xE6\x97\xA5", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xE6\x97\xA5"},  // é € 𝄞 日
      {"\xE3\x80\x80zz-tail\xC2\xA0", "tail"},           // ideographic space and no-break space trimmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(keychain::set_key("openai", c.key));
    EXPECT_EQ(keychain::key_hint("openai"), c.hint);
  }
}

TEST_F(KeychainTest, ReadsItemsStoredByOtherPrograms) {
  struct Case {
    std::string secret;
    std::optional<std::string> key;   // what get_key returns
    ordered_json hint;
  } cases[] = {
      {"  sk-outside \n", "  sk-outside \n", "side"},  // returned unchanged; hint ignores the spaces
      {" \t\n ", std::nullopt, nullptr},                 // only white space: no key
      {"", std::nullopt, nullptr},
      {std::string("sk-\xFF\xFE", 5), std::nullopt, nullptr},  // not text: unreadable
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.secret));
    store_outside("anthropic_api_key", c.secret);
    EXPECT_EQ(keychain::get_key("anthropic"), c.key);
    EXPECT_EQ(keychain::commands::key_status("anthropic"), ordered_json(c.key.has_value()));
    EXPECT_EQ(keychain::commands::key_hint("anthropic"), c.hint);
    ASSERT_TRUE(keychain::delete_key("anthropic"));
  }
}

TEST_F(KeychainTest, RejectsUnknownProvidersAndEmptyKeys) {
  using R = util::Result<ordered_json>;
  const std::string unknown = "Unknown AI provider: ";
  struct Case {
    const char* what;
    R got;
    std::string error;
  } cases[] = {
      {"set, name first", keychain::commands::key_set("Anthropic", ""), unknown + "Anthropic"},
      {"status, case matters", keychain::commands::key_status("OpenAI"), unknown + "OpenAI"},
      {"hint", keychain::commands::key_hint("gemini"), unknown + "gemini"},
      {"delete, empty name", keychain::commands::key_delete(""), unknown},
      {"set, white space only", keychain::commands::key_set("openai", " \n\t\xE2\x80\x83"), "API key is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.got.has_value());
    EXPECT_EQ(c.got.error(), c.error);
  }
  // The module's own order: an empty key is reported before the name is looked at.
  auto s = keychain::set_key("bogus", "   ");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "API key is empty");
  EXPECT_EQ(keychain::get_key("Anthropic"), std::nullopt);
  auto e = keychain::entry("x");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "Unknown AI provider: x");
  // Nothing was stored by the rejected calls.
  EXPECT_EQ(keychain::get_key("openai"), std::nullopt);
}

TEST_F(KeychainTest, EntryNamesServiceAndAccount) {
  auto a = keychain::entry("anthropic");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->service, "com.tolvik.app");
  EXPECT_EQ(a->account, "anthropic_api_key");
  auto o = keychain::entry("openai");
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->account, "openai_api_key");
}

TEST_F(KeychainTest, WorksFromSeveralThreadsAtOnce) {
  ASSERT_TRUE(keychain::set_key("anthropic", "sk-threads"));
  std::vector<std::thread> threads;
  std::vector<std::optional<std::string>> got(6);
  for (std::size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      if (i % 3 == 2) {
        (void)keychain::set_key("openai", "sk-other");
        got[i] = keychain::get_key("openai");
      } else {
        got[i] = keychain::get_key("anthropic");
      }
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i % 3 == 2 ? "sk-other" : "sk-threads") << i;
}

}  // namespace
