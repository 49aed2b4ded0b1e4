#pragma once
// Platform words inside the sources' messages (the name of the desktop's settings here).

namespace audio::words {

inline constexpr const char* system_settings = "system settings";

}  // namespace audio::words
