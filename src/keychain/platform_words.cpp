/*
 * Forwards the shared platform word for the keyring, without keeping a copy.
 */
#include "keychain/platform_words.hpp"

#include "platform/words.hpp"

namespace platform_words {

const char* keychain() { return platform::words::keychain; }

}  // namespace platform_words
