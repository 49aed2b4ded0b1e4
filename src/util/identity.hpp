#pragma once
// The application's identifier: the name of its data and cache folders, its keyring service
// and its configuration.

namespace util {

inline constexpr const char* app_identifier = "com.tolvik.app";

}  // namespace util
