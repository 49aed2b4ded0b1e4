#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace screenshot {

// How the window layer keeps Tolvik's own windows out of the picture. `hide` runs right before
// the grab and must return once the server has unmapped them (sync its own connection);
// `restore` runs right after, also when the grab fails, and shows again exactly what `hide`
// hid. Either may be empty.
struct HideOwnWindows {
  std::function<void()> hide;
  std::function<void()> restore;
  // Time for other clients (and a compositor) to redraw what the hidden windows covered.
  std::chrono::milliseconds settle{100};
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// The picture's size for a monitor of `native` pixels: unchanged while the longer side is at
// most 1568, else scaled by 1568 / the longer side with each side rounded half away from zero
// and kept at least 1.
Size picture_size(Size native);

// Baseline JPEG (three 8-bit components, quality 82) of RGBA pixels, 4 bytes per pixel, rows
// packed; the fourth byte of each pixel is ignored.
util::Result<std::vector<unsigned char>> encode_jpeg(const std::vector<unsigned char>& rgba, int width, int height);

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64(std::string_view bytes);

// One picture of the first monitor without Tolvik's own windows, as base64 JPEG text. Runs on a
// blocking thread; touches no shared state.
util::Result<std::string> capture_jpeg_base64(const HideOwnWindows& hooks);

}  // namespace screenshot
