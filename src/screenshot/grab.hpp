#pragma once
// Reading the first monitor's pixels from the X server.
#include <string>
#include <vector>

#include "util/result.hpp"

namespace screenshot {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;  // R, G, B, 255 per pixel, rows packed
};

// A connection to the X display of $DISPLAY; its own, so the grab never shares state with the
// window layer's connection.
class XScreen {
 public:
  // Fails with the reason the display cannot be reached (no DISPLAY, Wayland only, refused).
  static util::Result<XScreen> open();
  XScreen(XScreen&&) noexcept;
  XScreen& operator=(XScreen&&) = delete;
  ~XScreen();

  // The first monitor in root coordinates: the primary RandR monitor (else the first listed),
  // else the first Xinerama screen, else the whole root window; clipped to the root window.
  util::Result<Rect> first_monitor() const;

  // Why a grab failed: the server refused it or went away (`refused`), or its pixels could
  // not be read.
  struct GrabError {
    bool refused = false;
    std::string why;
  };

  // The pixels of `r` converted through the root visual (any depth, TrueColor or colormapped).
  tl::expected<RgbaImage, GrabError> grab(const Rect& r) const;

 private:
  struct Impl;
  explicit XScreen(Impl* impl) : impl_(impl) {}
  Impl* impl_;
};

// An area-averaged copy of `src` at the given size (every source pixel counts by its coverage).
RgbaImage scale_area(const RgbaImage& src, int width, int height);

}  // namespace screenshot
