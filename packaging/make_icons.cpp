// Writes the installed icons into a hicolor tree: the app's icon in the theme's application
// sizes and the tray's glyph among the status icons.
//   tolvik_icons OUTPUT_DIR
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "config/config.hpp"
#include "desktop/tray_glyph.hpp"

namespace {

// A folder that cannot be created goes unreported here; the save then fails on the missing path.
bool write_png(const config::Icon& icon, const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // g_bytes_new copies the pixels and the pixbuf takes its own reference, so both are released
  // below whether or not the save worked.
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  // Rows are packed RGBA without padding: a 16-pixel icon takes 16 * 4 = 64 bytes a row, 1024 in
  // all.
  GdkPixbuf* p = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                           icon.width * 4);
  GError* error = nullptr;
  bool ok = gdk_pixbuf_save(p, file.c_str(), "png", &error, nullptr);
  if (!ok) {
    std::fprintf(stderr, "tolvik_icons: %s: %s\n", file.c_str(), error->message);
    g_error_free(error);
  }
  g_object_unref(p);
  g_bytes_unref(bytes);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tolvik_icons OUTPUT_DIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  // Size 48 goes to 48x48/apps under the output folder; the first failure ends the run with 1 and
  // leaves the icons already written.
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    std::string dir = std::to_string(size) + "x" + std::to_string(size);
    if (!write_png(config::draw_icon(size, 4), out / dir / "apps" / "com.tolvik.app.png")) return 1;
  }
  if (!write_png(desktop::tray_glyph(), out / "36x36" / "status" / (std::string(desktop::tray_icon_name) + ".png")))
    return 1;
  return 0;
}
