#pragma once
// Words in user texts that name parts of the desktop. The texts are written once; only these
// words change with the platform the program is built for.
namespace platform::words {

#if defined(__APPLE__)
inline constexpr const char* keychain = "Keychain";
inline constexpr const char* this_computer = "this Mac";
inline constexpr const char* system_settings = "System Settings";
inline constexpr const char* dock = "Dock";
inline constexpr const char* menu_bar = "menu bar";
inline constexpr const char* command_key = "\xE2\x8C\x98";
#else
inline constexpr const char* keychain = "keyring";
inline constexpr const char* this_computer = "this computer";
inline constexpr const char* system_settings = "system settings";
inline constexpr const char* dock = "taskbar";
inline constexpr const char* menu_bar = "system tray";
inline constexpr const char* command_key = "Ctrl";
#endif

}  // namespace platform::words
