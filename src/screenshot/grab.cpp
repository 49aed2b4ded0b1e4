/*
 * Reads a rectangle of an X display's root window as RGBA pixels, and resizes pictures by
 * averaging areas. open() comes first, as it sets up the connection and screen that the other
 * XScreen methods use through impl_. first_monitor() returns a rectangle already clipped to the
 * root window, which grab() narrows to 16-bit values and sends to the server. grab() derives the
 * pixel layout from the reply and the server's setup data before it decodes anything. scale_area()
 * needs no display and works from the decoded picture.
 */
#include "screenshot/grab.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <memory>

namespace screenshot {

namespace {

std::string connection_error_text(int code) {
  switch (code) {
    case XCB_CONN_ERROR: return "the connection to the X server failed";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: return "the X server lacks a needed extension";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "the request was too long for the X server";
    case XCB_CONN_CLOSED_PARSE_ERR: return "the display name could not be parsed";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return "the display has no such screen";
    default: return "the X server refused the connection";
  }
}

std::string display_name() {
  const char* d = std::getenv("DISPLAY");
  return d ? d : "";
}

// One colour channel of a pixel value scaled to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  // Expects the mask's set bits to be adjacent: 0xF800 gives shift 11 and 5 bits. An empty mask
  // leaves 0 bits, and the channel then reads as 0.
  explicit Channel(std::uint32_t m) : mask(m) {
    if (m) {
      shift = std::countr_zero(m);
      bits = std::popcount(m);
    }
  }
  unsigned char operator()(std::uint32_t pixel) const {
    if (!bits) return 0;
    std::uint32_t v = (pixel & mask) >> shift;
    // Wider channels keep their top 8 bits, so a 10-bit 1023 becomes 1023 >> 2 = 255.
    if (bits >= 8) return static_cast<unsigned char>(v >> (bits - 8));
    const std::uint32_t max = (1u << bits) - 1;
    // Narrow channels are stretched with rounding so that the largest value reaches 255: for 5
    // bits, 31 gives 255 and 16 gives (4080 + 15) / 31 = 132.
    return static_cast<unsigned char>((v * 255 + max / 2) / max);
  }
};

}  // namespace

// Owns the connection. The screen pointer leads into setup data that belongs to the connection, so
// it is valid only until the disconnect.
struct XScreen::Impl {
  std::string name;
  xcb_connection_t* conn = nullptr;
  xcb_screen_t* screen = nullptr;
  int screen_number = 0;
  ~Impl() {
    if (conn) xcb_disconnect(conn);
  }
};

// Tells apart a missing display name, a failed connection and a missing screen, each with its own
// error text.
util::Result<XScreen> XScreen::open() {
  std::string name = display_name();
  if (name.empty()) {
    // Reached only without DISPLAY; a set Wayland variable then gives the more useful reason.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) return util::fail(std::string("this Wayland session offers no X11 display"));
    return util::fail(std::string("no X display: DISPLAY is not set"));
  }
  auto impl = std::make_unique<Impl>();
  impl->name = name;
  impl->conn = xcb_connect(name.c_str(), &impl->screen_number);
  // xcb_connect returns an object even on failure, so the error has to be asked for. The early
  // return still disconnects it through Impl's destructor.
  if (int err = xcb_connection_has_error(impl->conn)) {
    return util::fail(fmt::format("cannot open the X display \"{}\": {}", name, connection_error_text(err)));
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(impl->conn));
  // Roots form a list without random access, so it is walked to the number taken from the display
  // name. Running out first leaves rem at 0, which is reported below.
  for (int i = 0; it.rem && i < impl->screen_number; ++i) xcb_screen_next(&it);
  if (!it.rem) return util::fail(fmt::format("the X display \"{}\" has no screen {}", name, impl->screen_number));
  impl->screen = it.data;
  return XScreen(impl.release());
}

// The source is emptied so that the connection is closed once; deleting its null pointer later
// does nothing.
XScreen::XScreen(XScreen&& o) noexcept : impl_(o.impl_) { o.impl_ = nullptr; }
XScreen::~XScreen() { delete impl_; }

// Tries RandR monitors, then Xinerama, and otherwise keeps the whole root window, so a server
// without either extension still gives a usable rectangle.
util::Result<Rect> XScreen::first_monitor() const {
  const Rect root{0, 0, impl_->screen->width_in_pixels, impl_->screen->height_in_pixels};
  Rect r = root;
  bool found = false;
  // Monitor layout comes from Xlib's extension clients, on a short-lived connection of their own.
  Display* dpy = XOpenDisplay(impl_->name.c_str());
  if (!dpy) return util::fail(fmt::format("cannot open the X display \"{}\"", impl_->name));
  Window root_window = RootWindow(dpy, impl_->screen_number);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // The monitor list exists from RandR 1.5 on, so older servers go to the Xinerama branch.
  if (XRRQueryExtension(dpy, &event_base, &error_base) && XRRQueryVersion(dpy, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int n = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy, root_window, True, &n);
    if (monitors && n > 0) {
      // The first entry stands in when no monitor is marked primary.
      const XRRMonitorInfo* pick = &monitors[0];
      for (int i = 0; i < n; ++i) {
        if (monitors[i].primary) {
          pick = &monitors[i];
          break;
        }
      }
      r = Rect{pick->x, pick->y, pick->width, pick->height};
      found = true;
    }
    if (monitors) XRRFreeMonitors(monitors);
  }
  // Xinerama has no primary mark here, so its first screen is taken.
  if (!found && XineramaQueryExtension(dpy, &event_base, &error_base) && XineramaIsActive(dpy)) {
    int n = 0;
    XineramaScreenInfo* screens = XineramaQueryScreens(dpy, &n);
    if (screens && n > 0) {
      r = Rect{screens[0].x_org, screens[0].y_org, screens[0].width, screens[0].height};
      found = true;
    }
    if (screens) XFree(screens);
  }
  XCloseDisplay(dpy);

  // Clip to the root window: a grab outside it is refused by the server.
  const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
  // A monitor at x = -100 that is 1920 wide ends at 1820, so it is cut to x 0 and width 1820. A
  // rectangle with nothing left is an error.
  const int x1 = std::min(r.x + r.width, root.width), y1 = std::min(r.y + r.height, root.height);
  if (x1 <= x0 || y1 <= y0) return util::fail(std::string("the first monitor lies outside the screen"));
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

// A request without a reply is returned with refused set to true; a reply that can't be decoded
// has it set to false. The caller picks its message by this flag.
tl::expected<RgbaImage, XScreen::GrabError> XScreen::grab(const Rect& r) const {
  auto unreadable = [](std::string why) { return tl::unexpected<GrabError>(GrabError{false, std::move(why)}); };
  xcb_connection_t* c = impl_->conn;
  xcb_screen_t* s = impl_->screen;
  xcb_generic_error_t* error = nullptr;
  // The reply is allocated with malloc by xcb, hence the free deleter. Pixel data below points
  // into it, so it must live until decoding ends.
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
      xcb_get_image_reply(c,
                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, static_cast<std::int16_t>(r.x),
                                        static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.width),
                                        static_cast<std::uint16_t>(r.height), ~0u),
                          &error),
      &std::free);
  if (!reply) {
    // Without an error object there was no answer from the server at all, which means a broken
    // connection.
    std::string why = error ? fmt::format("the X server refused the grab (error {})", error->error_code)
                            : std::string("the connection to the X server was lost");
    std::free(error);
    return tl::unexpected<GrabError>(GrabError{true, std::move(why)});
  }

  // Pixel layout of the image's depth and the visual that gives its colours.
  const xcb_setup_t* setup = xcb_get_setup(c);
  int bpp = 0, pad = 32;
  // Depth alone doesn't give the storage size: pixels of depth 24 often take 32 bits. The server's
  // format table supplies both that size and the row padding.
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
    if (f.data->depth == reply->depth) {
      bpp = f.data->bits_per_pixel;
      pad = f.data->scanline_pad;
    }
  }
  // The reply may carry no visual id, and the root window's own visual is used then.
  const xcb_visualid_t visual_id = reply->visual ? reply->visual : s->root_visual;
  const xcb_visualtype_t* visual = nullptr;
  for (auto d = xcb_screen_allowed_depths_iterator(s); d.rem && !visual; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == visual_id) {
        visual = v.data;
        break;
      }
    }
  }
  // The check on bpp also covers a depth missing from the format table, where it is still 0.
  // Decoding below relies on whole bytes per pixel.
  if (!visual || (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)) {
    return unreadable(fmt::format("unsupported pixel format (depth {}, {} bits per pixel)", reply->depth, bpp));
  }
  // Rows are padded to a multiple of pad bits: 3 pixels of 24 bits are 72 bits, rounded up to 96,
  // so a row takes 12 bytes.
  const std::size_t stride = (static_cast<std::size_t>(r.width) * bpp + pad - 1) / pad * pad / 8;
  const unsigned char* data = xcb_get_image_data(reply.get());
  const int length = xcb_get_image_data_length(reply.get());
  // Checked before decoding, because the loops below read stride * height bytes without further
  // tests.
  if (length < 0 || static_cast<std::size_t>(length) < stride * static_cast<std::size_t>(r.height)) {
    return unreadable("the X server sent fewer pixels than asked for");
  }

  // Colormapped visuals: look every pixel value up once in the screen's default colormap.
  const bool true_colour = visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR || visual->_class == XCB_VISUAL_CLASS_DIRECT_COLOR;
  std::vector<std::uint32_t> palette;
  if (!true_colour) {
    // The limit keeps the table at 256 entries or fewer.
    if (reply->depth > 8) return unreadable(fmt::format("unsupported colormapped depth {}", reply->depth));
    std::vector<std::uint32_t> values(1u << reply->depth);
    for (std::uint32_t i = 0; i < values.size(); ++i) values[i] = i;
    std::unique_ptr<xcb_query_colors_reply_t, decltype(&std::free)> colours(
        xcb_query_colors_reply(c, xcb_query_colors(c, s->default_colormap, static_cast<std::uint32_t>(values.size()), values.data()),
                               nullptr),
        &std::free);
    if (!colours) return unreadable("the colormap could not be read");
    const xcb_rgb_t* rgb = xcb_query_colors_colors(colours.get());
    const int n = xcb_query_colors_colors_length(colours.get());
    // Filled with black first, so entries the server doesn't return have a defined colour.
    palette.assign(values.size(), 0);
    for (int i = 0; i < n && i < static_cast<int>(palette.size()); ++i) {
      // Colormap channels have 16 bits; the high byte of each is packed as 0xRRGGBB.
      palette[i] = (rgb[i].red >> 8) << 16 | (rgb[i].green >> 8) << 8 | (rgb[i].blue >> 8);
    }
  }

  // These masks are used only for true-colour pixels; other visuals go through the palette.
  const Channel red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
  const bool msb = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  const int bytes = bpp / 8;
  // The usual case: 32-bit pixels in this machine's own byte order can be loaded whole.
  const bool native_order = bytes == 4 && msb == (std::endian::native == std::endian::big);
  RgbaImage img;
  img.width = r.width;
  img.height = r.height;
  img.pixels.resize(static_cast<std::size_t>(r.width) * r.height * 4);
  unsigned char* out = img.pixels.data();
  for (int y = 0; y < r.height; ++y) {
    const unsigned char* p = data + stride * y;
    for (int x = 0; x < r.width; ++x, p += bytes, out += 4) {
      std::uint32_t v = 0;
      if (native_order) {
        // memcpy avoids an unaligned or wrongly typed read of the byte buffer.
        std::memcpy(&v, p, 4);
      } else {
        // Builds the value from its highest byte down. For 16-bit pixels stored low byte first,
        // bytes 34 12 (hex) take p[1] as the high part and give 0x1234.
        for (int b = 0; b < bytes; ++b) v |= static_cast<std::uint32_t>(p[msb ? b : bytes - 1 - b]) << (8 * (bytes - 1 - b));
      }
      if (true_colour) {
        out[0] = red(v);
        out[1] = green(v);
        out[2] = blue(v);
      } else {
        // A value beyond the palette becomes black instead of reading outside the table.
        const std::uint32_t rgb = v < palette.size() ? palette[v] : 0;
        out[0] = static_cast<unsigned char>(rgb >> 16);
        out[1] = static_cast<unsigned char>(rgb >> 8);
        out[2] = static_cast<unsigned char>(rgb);
      }
      // The output is fully opaque, whatever the server left in the unused byte.
      out[3] = 255;
    }
  }
  return img;
}

namespace {

// For each output index, the source indices it covers with their share of its width.
struct Tap {
  int index;
  float weight;
};

// Works for one axis, so columns and rows use the same code. For 3 source pixels and 2 outputs the
// step is 1.5: output 0 takes pixel 0 with 0.667 and pixel 1 with 0.333, and output 1 takes pixel
// 1 with 0.333 and pixel 2 with 0.667. The weights of one output add up to about 1, which keeps
// the brightness.
std::vector<std::vector<Tap>> taps(int src, int dst) {
  std::vector<std::vector<Tap>> out(dst);
  const double step = static_cast<double>(src) / dst;
  for (int o = 0; o < dst; ++o) {
    const double a = o * step, b = (o + 1) * step;
    for (int i = static_cast<int>(a); i < src && i < b; ++i) {
      // The overlap of source pixel [i, i + 1) with the output's span [a, b).
      const double cover = std::min<double>(i + 1, b) - std::max<double>(i, a);
      if (cover > 0) out[o].push_back({i, static_cast<float>(cover / step)});
    }
  }
  return out;
}

}  // namespace

// Each output pixel is the average of the source area it covers: columns are weighted first, then
// the rows are added up. Source pixels must be tightly packed RGBA, 4 bytes each, as grab()
// produces them.
RgbaImage scale_area(const RgbaImage& src, int width, int height) {
  if (width == src.width && height == src.height) return src;
  // Computed once for both axes, since every row uses the same column weights.
  const auto tx = taps(src.width, width), ty = taps(src.height, height);
  RgbaImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  // Sums stay in float until all source rows of an output row are in; rounding earlier would add
  // an error per row.
  std::vector<float> row(static_cast<std::size_t>(width) * 3);
  for (int oy = 0; oy < height; ++oy) {
    // The buffer is reused, so the previous row's sums have to be cleared.
    std::fill(row.begin(), row.end(), 0.f);
    for (const Tap& t : ty[oy]) {
      const unsigned char* line = src.pixels.data() + static_cast<std::size_t>(t.index) * src.width * 4;
      for (int ox = 0; ox < width; ++ox) {
        float r = 0, g = 0, b = 0;
        for (const Tap& h : tx[ox]) {
          const unsigned char* p = line + static_cast<std::size_t>(h.index) * 4;
          r += p[0] * h.weight;
          g += p[1] * h.weight;
          b += p[2] * h.weight;
        }
        row[ox * 3] += r * t.weight;
        row[ox * 3 + 1] += g * t.weight;
        row[ox * 3 + 2] += b * t.weight;
      }
    }
    unsigned char* o = out.pixels.data() + static_cast<std::size_t>(oy) * width * 4;
    for (int ox = 0; ox < width; ++ox, o += 4) {
      // Adding 0.5 rounds to the nearest value: 14.6 becomes 15.1 and is cut to 15. A sum of 255
      // becomes 255.5, which the clamp brings back to 255 before the cast.
      for (int k = 0; k < 3; ++k) o[k] = static_cast<unsigned char>(std::clamp(row[ox * 3 + k] + 0.5f, 0.f, 255.f));
      // Alpha isn't averaged; the result is opaque like a grabbed picture.
      o[3] = 255;
    }
  }
  return out;
}

}  // namespace screenshot
