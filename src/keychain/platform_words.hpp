#pragma once
// Words of the user's texts that name a platform facility.

namespace platform_words {

// The store that keeps the user's secrets, as the user knows it here.
const char* keychain();

}  // namespace platform_words
