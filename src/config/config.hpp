#pragma once
// The compiled-in shell configuration: identity, window definitions, content-security policy,
// the default icon and the embedded pages.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config {

struct WindowDef {
  std::string label;
  std::string url;  // relative to the app's origin, e.g. "index.html#assistant"
  std::string title;
  int width = 0, height = 0;          // inner size, logical pixels
  int min_width = 0, min_height = 0;  // minimum inner size
  bool visible = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  std::optional<std::array<std::uint8_t, 4>> background;  // RGBA; none = transparent/default
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool focus = true, decorations = true;
};

struct Icon {
  int width = 32, height = 32;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

struct Config {
  std::string product_name;  // "Tolvik"
  std::string version;       // "1.0.3"
  std::string identifier;    // "com.tolvik.app"
  std::string description;
  std::vector<WindowDef> windows;  // main, assistant
  std::string csp;
  Icon icon;
};

// Builds the configuration (called on a thread of its own at start-up).
Config build();

// The definition of one window by label.
const WindowDef* find_window(const Config& c, std::string_view label);

struct Asset {
  std::string_view mime;
  std::string_view bytes;
};

// An embedded page file by path ("/index.html"); nothing for an unknown path. Defined by the
// generated asset table (library tolvik_assets), which only the app links.
std::optional<Asset> find_asset(std::string_view path);

// The MIME type served for a file, chosen by its extension (case-insensitive):
// html, js, css, woff2, svg, png, json, ico; anything else "application/octet-stream".
std::string_view mime_type(std::string_view path);

// The default window icon, 32 x 32 RGBA.
Icon default_icon();

// The same icon at `size` × `size` pixels, each pixel sampled `samples` squared times (the
// installed icon theme's sizes use several).
Icon draw_icon(int size, int samples);

}  // namespace config
