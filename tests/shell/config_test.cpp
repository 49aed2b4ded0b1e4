/*
 * Pins the built-in configuration to literal values: identity and content policy, both windows,
 * the default icon's pixels and the lookup from path to content type. The first three tests each
 * call config::build() afresh, so they share no state and can run in any order. The last calls the
 * lookup directly, with nothing built. A deliberate change to a default has to be repeated here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.hpp"

namespace {

TEST(Config, IdentityAndPolicy) {
  config::Config c = config::build();
  EXPECT_EQ(c.product_name, "Tolvik");
  EXPECT_EQ(c.version, "1.0.3");
  EXPECT_EQ(c.identifier, "com.tolvik.app");
  EXPECT_EQ(c.description, "Tolvik - AI meeting copilot and interview coach");
  // The pages reach nothing but their own origin and the core's channel.
  EXPECT_EQ(c.csp, "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src tolvik:");
}

TEST(Config, WindowsInCreationOrder) {
  config::Config c = config::build();
  // Stops the test on a wrong count, because the references below index both entries.
  ASSERT_EQ(c.windows.size(), 2u);
  const config::WindowDef& m = c.windows[0];
  const config::WindowDef& a = c.windows[1];

  EXPECT_EQ(m.label, "main");
  EXPECT_EQ(m.url, "index.html");
  EXPECT_EQ(m.title, "Tolvik");
  EXPECT_EQ(std::vector<int>({m.width, m.height, m.min_width, m.min_height}), std::vector<int>({1180, 780, 900, 600}));
  EXPECT_TRUE(m.visible);
  EXPECT_FALSE(m.transparent);
  EXPECT_FALSE(m.always_on_top);
  EXPECT_FALSE(m.skip_taskbar);
  ASSERT_TRUE(m.background.has_value());
  EXPECT_EQ(*m.background, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));

  EXPECT_EQ(a.label, "assistant");
  EXPECT_EQ(a.url, "index.html#assistant");
  EXPECT_EQ(a.title, "Tolvik Assistant");
  EXPECT_EQ(std::vector<int>({a.width, a.height, a.min_width, a.min_height}), std::vector<int>({620, 600, 560, 120}));
  EXPECT_FALSE(a.visible);
  EXPECT_TRUE(a.transparent);
  EXPECT_TRUE(a.always_on_top);
  EXPECT_TRUE(a.skip_taskbar);
  EXPECT_FALSE(a.background.has_value());

  for (const auto& w : c.windows) {
    EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable) << w.label;
    EXPECT_TRUE(w.focus && w.decorations) << w.label;
  }
  // Compares addresses: the lookup must point into c.windows itself, not at a copy, and give null
  // for an unknown label.
  EXPECT_EQ(config::find_window(c, "assistant"), &c.windows[1]);
  EXPECT_EQ(config::find_window(c, "main"), &c.windows[0]);
  EXPECT_EQ(config::find_window(c, "settings"), nullptr);
}

TEST(Config, DefaultIconIsOpaqueInsideAndClearInTheCorners) {
  config::Icon icon = config::build().icon;
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Rows run top to bottom with four bytes a pixel, alpha last: (31, 31) reads (31 * 32 + 31) * 4
  // + 3 = 4095, the final byte.
  auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 16), 255);
  EXPECT_EQ(alpha(16, 0), 255);
}

TEST(Config, MimeTypeByExtension) {
  // Letter case is ignored and only the last dot counts, so archive.tar.gz is looked up as gz.
  // Unlisted extensions fall back to application/octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-DYRd2zI9.js", "text/javascript"},
      {"/assets/index.CSS", "text/css"},
      {"/assets/inter-tight-latin-wght-normal-DX-nOvPD.woff2", "font/woff2"},
      {"/logo.svg", "image/svg+xml"},
      {"/icons/32x32.png", "image/png"},
      {"/manifest.json", "application/json"},
      {"/favicon.ico", "image/x-icon"},
      {"/fonts/a.woff", "application/octet-stream"},
      {"/LICENSE", "application/octet-stream"},
      {"/v1.2/readme", "application/octet-stream"},  // a dot in a folder name is no extension
      {"/.html", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
  };
  for (const auto& [path, mime] : cases) EXPECT_EQ(config::mime_type(path), mime) << path;
}

}  // namespace
