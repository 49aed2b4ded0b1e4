#include "config/config.hpp"

#include "util/identity.hpp"

#include <algorithm>
#include <cctype>

namespace config {

namespace {

WindowDef main_window() {
  WindowDef w;
  w.label = "main";
  w.url = "index.html";
  w.title = "Tolvik";
  w.width = 1180;
  w.height = 780;
  w.min_width = 900;
  w.min_height = 600;
  w.visible = true;
  w.background = std::array<std::uint8_t, 4>{255, 255, 255, 255};
  return w;
}

WindowDef assistant_window() {
  WindowDef w;
  w.label = "assistant";
  w.url = "index.html#assistant";
  w.title = "Tolvik Assistant";
  w.width = 620;
  w.height = 600;
  w.min_width = 560;
  w.min_height = 120;
  w.visible = false;
  w.transparent = true;
  w.always_on_top = true;
  w.skip_taskbar = true;
  return w;
}

}  // namespace

Config build() {
  Config c;
  c.product_name = "Tolvik";
  c.version = TOLVIK_VERSION;
  c.identifier = util::app_identifier;
  c.description = "Tolvik - AI meeting copilot and interview coach";
  c.windows = {main_window(), assistant_window()};
  // The pages load everything from the app's own origin and talk only to the core.
  c.csp = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src tolvik:";
  c.icon = default_icon();
  return c;
}

const WindowDef* find_window(const Config& c, std::string_view label) {
  auto it = std::find_if(c.windows.begin(), c.windows.end(), [&](const WindowDef& w) { return w.label == label; });
  return it == c.windows.end() ? nullptr : &*it;
}

std::string_view mime_type(std::string_view path) {
  auto slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"html", "text/html"},         {"js", "text/javascript"},      {"css", "text/css"},
      {"woff2", "font/woff2"},       {"svg", "image/svg+xml"},       {"png", "image/png"},
      {"json", "application/json"},  {"ico", "image/x-icon"},
  };
  for (const auto& [e, mime] : table)
    if (ext == e) return mime;
  return "application/octet-stream";
}

// A rounded square in the brand's blue with a white ring in the middle.
Icon default_icon() {
  Icon icon;
  icon.width = 32;
  icon.height = 32;
  icon.rgba.assign(32 * 32 * 4, 0);
  constexpr int radius = 7;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Distance from the nearest corner centre decides whether a corner pixel is inside.
      int cx = std::clamp(x, radius, 31 - radius), cy = std::clamp(y, radius, 31 - radius);
      int dx = x - cx, dy = y - cy;
      if (dx * dx + dy * dy > radius * radius) continue;
      std::uint8_t* p = &icon.rgba[(y * 32 + x) * 4];
      // Ring: between radius 5 and 9 around the centre (15.5, 15.5), in doubled units.
      int rx = 2 * x - 31, ry = 2 * y - 31;
      int d2 = rx * rx + ry * ry;
      bool ring = d2 >= 10 * 10 && d2 <= 18 * 18;
      if (ring) {
        p[0] = 255, p[1] = 255, p[2] = 255;
      } else {
        p[0] = 0x2b, p[1] = 0x5c, p[2] = 0xd6;
      }
      p[3] = 255;
    }
  }
  return icon;
}

}  // namespace config
