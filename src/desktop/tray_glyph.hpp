#pragma once
// The tray's glyph: a ring with a dot, black on transparent, so the tray host can draw it in
// its own colours. Drawn in code; the installed icon theme holds the same picture.
#include "config/config.hpp"

namespace desktop {

// The icon name under which the glyph is installed (hicolor, 36x36/status).
inline constexpr const char* tray_icon_name = "tolvik-tray";

// 36 x 36 RGBA.
config::Icon tray_glyph();

}  // namespace desktop
