#pragma once
// The API keys of the language-model services, kept in the user's keyring (Secret Service)
// and nowhere else: never in a file, the database or the log, and never in an error text.
//
// One item per provider in the default collection, found by the attributes service
// "com.tolvik.app" and account "anthropic_api_key" / "openai_api_key". Every call blocks until
// the keyring answers, but never longer than its time limit: a locked keyring that waits for
// the user at a prompt gives up with an error (or nothing, for reads) when the limit runs out.
#include <chrono>
#include <optional>
#include <string>

#include "util/identity.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace keychain {

// How long one operation may wait for the keyring, prompts included.
inline constexpr std::chrono::milliseconds default_time_limit{30000};

inline constexpr const char* service_name = util::app_identifier;

// Where a provider's key lives.
struct Entry {
  std::string service;
  std::string account;
};

// "Unknown AI provider: {}" unless the name is exactly "anthropic" or "openai".
util::Status check_provider(const std::string& provider);

// The provider's item, after making sure the keyring service can be reached. Fails with
// "Unknown AI provider: {}" or "Keyring unavailable: {}".
util::Result<Entry> entry(const std::string& provider,
                          std::chrono::milliseconds limit = default_time_limit);

// The stored key unchanged, or nothing on any failure and when it is empty or only white space.
std::optional<std::string> get_key(const std::string& provider,
                                   std::chrono::milliseconds limit = default_time_limit);

// Stores the key trimmed of Unicode white space, adding or replacing the item.
// "API key is empty" comes before the provider name is looked at.
util::Status set_key(const std::string& provider, const std::string& key,
                     std::chrono::milliseconds limit = default_time_limit);

// Removes the item; a missing item is success.
util::Status delete_key(const std::string& provider,
                        std::chrono::milliseconds limit = default_time_limit);

// The last four characters (code points) of the trimmed key, or nothing without a key.
std::optional<std::string> key_hint(const std::string& provider,
                                    std::chrono::milliseconds limit = default_time_limit);

// The bodies of the key commands: each result is the command's reply (JSON) or its error text.
// They check the provider name first; a wrapper may also call check_provider itself before it
// hands the body to the blocking pool.
namespace commands {

util::Result<util::ordered_json> key_status(const std::string& provider);  // true / false
util::Result<util::ordered_json> key_hint(const std::string& provider);    // text / null
util::Result<util::ordered_json> key_set(const std::string& provider, const std::string& key);  // null
util::Result<util::ordered_json> key_delete(const std::string& provider);  // null

}  // namespace commands

}  // namespace keychain
