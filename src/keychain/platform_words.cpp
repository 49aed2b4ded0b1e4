#include "keychain/platform_words.hpp"

namespace platform_words {

const char* keychain() { return "keyring"; }

}  // namespace platform_words
