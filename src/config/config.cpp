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

// A rounded square in the brand's blue with a white ring in the middle, drawn on a 32-unit
// grid: corners of radius 7 around (7.5, 7.5) … (24.5, 24.5), the ring between radius 5 and 9
// around (16, 16). Each pixel is sampled `samples` × `samples` times and takes the mean colour,
// so one sample gives the crisp 32 × 32 window icon and more give smooth large icons.
Icon draw_icon(int size, int samples) {
  Icon icon;
  icon.width = icon.height = size;
  icon.rgba.assign(std::size_t(size) * size * 4, 0);
  const double unit = 32.0 / size;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int inside = 0, ring = 0;
      for (int sy = 0; sy < samples; ++sy)
        for (int sx = 0; sx < samples; ++sx) {
          double u = (x + (sx + 0.5) / samples) * unit, v = (y + (sy + 0.5) / samples) * unit;
          double du = u - std::clamp(u, 7.5, 24.5), dv = v - std::clamp(v, 7.5, 24.5);
          if (du * du + dv * dv > 7.0 * 7.0) continue;
          ++inside;
          double r2 = (u - 16) * (u - 16) + (v - 16) * (v - 16);
          if (r2 >= 5.0 * 5.0 && r2 <= 9.0 * 9.0) ++ring;
        }
      if (!inside) continue;
      std::uint8_t* p = &icon.rgba[(std::size_t(y) * size + x) * 4];
      // Colour averaged over the covered samples; alpha is the share covered.
      const int blue[3] = {0x2b, 0x5c, 0xd6};
      for (int c = 0; c < 3; ++c) p[c] = std::uint8_t((ring * 255 + (inside - ring) * blue[c] + inside / 2) / inside);
      p[3] = std::uint8_t((inside * 255 + samples * samples / 2) / (samples * samples));
    }
  }
  return icon;
}

Icon default_icon() { return draw_icon(32, 1); }

}  // namespace config
