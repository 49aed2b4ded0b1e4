#pragma once
// The user-facing texts of the screenshot.
#include <string>

namespace screenshot::texts {

// What the user must do so that the screen can be read, as this platform puts it.
std::string permission_text();

// The permission text, a blank, and the system's reason in parentheses.
std::string permission_failed(const std::string& why);

inline constexpr const char* kNoDisplay = "No display found.";
inline constexpr const char* kIncomplete = "Screenshot data was incomplete.";
std::string read_failed(const std::string& why);     // "Could not read the screenshot: {}"
std::string encode_failed(const std::string& why);   // "Could not encode screenshot: {}"

}  // namespace screenshot::texts
