#pragma once
// Words in user texts that name parts of the desktop. The texts are written once; only these
// words change with the platform the program is built for, and the few texts that tell the
// user what the desktop asks of the app (its permissions), which differ in substance.
namespace platform::words {

#if defined(__APPLE__)
inline constexpr const char* keychain = "Keychain";
inline constexpr const char* this_computer = "this Mac";
inline constexpr const char* system_settings = "System Settings";
inline constexpr const char* dock = "Dock";
inline constexpr const char* menu_bar = "menu bar";
inline constexpr const char* command_key = "\xE2\x8C\x98";
// {} is the error text of the audio framework.
inline constexpr const char* microphone_unavailable =
    "Microphone unavailable: {}. Check Microphone permission in System Settings.";
inline constexpr const char* system_audio_unavailable =
    "System audio capture needs Screen Recording permission. Allow Tolvik in System Settings > Privacy & Security > "
    "Screen & System Audio Recording, then restart the app. ({})";
#else
inline constexpr const char* keychain = "keyring";
inline constexpr const char* this_computer = "this computer";
inline constexpr const char* system_settings = "system settings";
inline constexpr const char* dock = "taskbar";
inline constexpr const char* menu_bar = "system tray";
inline constexpr const char* command_key = "Ctrl";
// Nothing here asks the user to grant audio: both sources come from the sound server.
inline constexpr const char* microphone_unavailable =
    "Microphone unavailable: {}. Check that the sound server runs and a microphone is chosen in your sound settings.";
inline constexpr const char* system_audio_unavailable =
    "System audio unavailable. Check that the sound server runs and an output device is chosen in your sound "
    "settings. ({})";
#endif

}  // namespace platform::words
