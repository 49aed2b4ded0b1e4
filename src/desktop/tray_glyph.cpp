/*
 * Computes the glyph from each pixel's squared distance to the centre, setting only alpha, so the
 * colour stays black.
 */
#include "desktop/tray_glyph.hpp"

namespace desktop {

config::Icon tray_glyph() {
  config::Icon icon;
  icon.width = icon.height = 36;
  icon.rgba.assign(36 * 36 * 4, 0);
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 36; ++x) {
      // 17.5 is the midpoint of pixels 0 to 35.
      double dx = x - 17.5, dy = y - 17.5, r2 = dx * dx + dy * dy;
      bool on = (r2 >= 12.0 * 12.0 && r2 <= 16.0 * 16.0) || r2 <= 5.0 * 5.0;
      icon.rgba[(y * 36 + x) * 4 + 3] = on ? 255 : 0;
    }
  return icon;
}

}  // namespace desktop
