// The size rule, base64 and the JPEG encoder, without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpeg_check.hpp"
#include "screenshot/grab.hpp"
#include "screenshot/screenshot.hpp"

namespace {

using screenshot::Size;

// The longer side is cut to 1568 and the other follows in proportion, rounded to the nearest pixel
// but at least 1. Portrait pictures are held by their height, and smaller ones are never enlarged.
TEST(PictureSize, LongerSideIsHeldTo1568) {
  struct Row {
    Size native, picture;
  };
  for (const Row& r : std::vector<Row>{
           {{3024, 1964}, {1568, 1018}},  // 1018.4
           {{3840, 2160}, {1568, 882}},   // 882.0
           {{1570, 800}, {1568, 799}},    // 798.98
           {{1568, 980}, {1568, 980}},    // at the limit: unscaled
           {{1280, 800}, {1280, 800}},
           {{1000, 2000}, {784, 1568}},   // portrait
           {{3136, 1}, {1568, 1}},        // 0.5 rounds away from zero
           {{20000, 1}, {1568, 1}},       // never below one pixel
           {{1569, 1569}, {1568, 1568}},
       }) {
    EXPECT_EQ(screenshot::picture_size(r.native), r.picture) << r.native.width << "x" << r.native.height;
  }
}

TEST(Base64, StandardAlphabetWithPadding) {
  struct Row {
    std::string in, out;
  };
  // The rows cover the three remainders of a length divided by 3, which give no, two or one
  // padding signs. FB FF BF splits into the six-bit values 62, 63, 62, 63, the last two signs of
  // the alphabet. The zero bytes need an explicit length, or the string would end at the first
  // one.
  for (const Row& r : std::vector<Row>{{"", ""},
                                       {"f", "Zg=="},
                                       {"fo", "Zm8="},
                                       {"foo", "Zm9v"},
                                       {"foob", "Zm9vYg=="},
                                       {"fooba", "Zm9vYmE="},
                                       {"foobar", "Zm9vYmFy"},
                                       {std::string("\xFB\xFF\xBF", 3), "+/+/"},
                                       {std::string("\0\0", 2), "AAA="}}) {
    EXPECT_EQ(screenshot::base64(r.in), r.out);
  }
  // Long input stays on one line.
  EXPECT_EQ(screenshot::base64(std::string(300, 'x')).find('\n'), std::string::npos);
}

// An RGBA picture in four plain colours: red and green (200) above, blue and white below. The
// alpha value is the same everywhere, so that two pictures can differ in that byte alone.
std::vector<unsigned char> quadrants(int w, int h, unsigned char alpha) {
  std::vector<unsigned char> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The cast comes first so that the whole offset is computed in size_t and not in int.
      unsigned char* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      const bool right = x >= w / 2, bottom = y >= h / 2;
      p[0] = (!right && !bottom) || (right && bottom) ? 255 : 0;  // red top-left, white bottom-right
      p[1] = right && bottom ? 255 : (right && !bottom ? 200 : 0);
      p[2] = (!right && bottom) || (right && bottom) ? 255 : 0;
      p[3] = alpha;
    }
  }
  return px;
}

TEST(EncodeJpeg, BaselineQuality82WithTheColoursKept) {
  // The colours meet at x = 48 and y = 32, both multiples of 16, so the edges fall between JPEG's
  // 8×8 blocks and do not smear into them.
  const int w = 96, h = 64;
  auto jpeg = screenshot::encode_jpeg(quadrants(w, h, 255), w, h);
  ASSERT_TRUE(jpeg) << jpeg.error();

  jpegcheck::Frame f;
  ASSERT_TRUE(jpegcheck::parse(*jpeg, f));
  EXPECT_TRUE(f.baseline);
  EXPECT_FALSE(f.progressive);
  EXPECT_EQ(f.precision, 8);
  EXPECT_EQ(f.components, 3);
  EXPECT_EQ(f.width, w);
  EXPECT_EQ(f.height, h);
  // One table for brightness and one for the two colour channels; each is compared with the
  // standard table of its kind at quality 82.
  ASSERT_EQ(f.tables.size(), 2u);
  EXPECT_EQ(f.tables[0], jpegcheck::ijg_table(0, 82));
  EXPECT_EQ(f.tables[1], jpegcheck::ijg_table(1, 82));

  jpegcheck::Decoded d;
  ASSERT_TRUE(jpegcheck::decode(*jpeg, d));
  struct Probe {
    int x, y;
    jpegcheck::Rgb want;
  };
  // One point in each quadrant, at least 16 pixels from the nearest other colour, so only the loss
  // within a flat area counts.
  for (const Probe& p : std::vector<Probe>{{20, 16, {255, 0, 0}}, {76, 16, {0, 200, 0}}, {20, 48, {0, 0, 255}}, {76, 48, {255, 255, 255}}}) {
    const auto got = d.at(p.x, p.y, 3);
    EXPECT_NEAR(got.r, p.want.r, 12) << p.x << "," << p.y;
    EXPECT_NEAR(got.g, p.want.g, 12) << p.x << "," << p.y;
    EXPECT_NEAR(got.b, p.want.b, 12) << p.x << "," << p.y;
  }

  // The fourth byte is not part of the picture.
  auto translucent = screenshot::encode_jpeg(quadrants(w, h, 7), w, h);
  ASSERT_TRUE(translucent);
  // Equal byte for byte: alpha is neither blended nor stored.
  EXPECT_EQ(*translucent, *jpeg);
}

TEST(EncodeJpeg, RefusesShortDataAndReportsEncoderErrors) {
  // 10 × 10 pixels need 400 bytes; without the last one there are 399.
  auto px = quadrants(10, 10, 255);
  px.pop_back();
  auto short_data = screenshot::encode_jpeg(px, 10, 10);
  ASSERT_FALSE(short_data);
  EXPECT_EQ(short_data.error(), "Screenshot data was incomplete.");

  // More data than needed is fine: only width × height pixels are read.
  px.resize(px.size() + 100, 0);
  // The buffer now holds 499 bytes. The byte lost above comes back as zero, but it is an alpha
  // byte and does not matter.
  EXPECT_TRUE(screenshot::encode_jpeg(px, 10, 10));

  // A picture of 0 × 0 needs no bytes, so the empty buffer is not short and the error comes from
  // the encoding step instead.
  auto empty = screenshot::encode_jpeg({}, 0, 0);
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().starts_with("Could not encode screenshot: ")) << empty.error();
  // Some reason must follow the fixed beginning of the text.
  EXPECT_GT(empty.error().size(), std::string("Could not encode screenshot: ").size());
}

}  // namespace

namespace {

// A picture one pixel high with an opaque grey pixel for each number. The numbers must lie in 0 to
// 255, since the cast would wrap others.
screenshot::RgbaImage row_of(const std::vector<int>& greys) {
  screenshot::RgbaImage img;
  img.width = static_cast<int>(greys.size());
  img.height = 1;
  for (int g : greys) img.pixels.insert(img.pixels.end(), {static_cast<unsigned char>(g), static_cast<unsigned char>(g), static_cast<unsigned char>(g), 255});
  return img;
}

// Each result pixel is the mean of the source pixels beneath it, weighted by how much of each it
// covers. From three pixels to two, each covers 1.5: (0 + 90 / 2) / 1.5 = 30 and (90 / 2 + 180) /
// 1.5 = 150.
TEST(ScaleArea, EverySourcePixelCountsByItsCoverage) {
  struct Row {
    std::vector<int> in;
    int width;
    std::vector<int> out;
  };
  for (const Row& r : std::vector<Row>{
           {{0, 100, 200, 40}, 2, {50, 120}},
           {{0, 90, 180}, 2, {30, 150}},  // the middle pixel is split half and half
           {{10, 20, 30, 40, 50}, 1, {30}},
           {{7, 9}, 2, {7, 9}},
       }) {
    auto out = screenshot::scale_area(row_of(r.in), r.width, 1);
    // Both must hold before the loop below indexes the pixels, so they are fatal.
    ASSERT_EQ(out.width, r.width);
    ASSERT_EQ(out.pixels.size(), static_cast<std::size_t>(r.width) * 4);
    for (int i = 0; i < r.width; ++i) {
      EXPECT_EQ(out.pixels[i * 4], r.out[i]) << i;
      EXPECT_EQ(out.pixels[i * 4 + 3], 255);
    }
  }
  // Both axes: a 4×4 checkerboard of 2×2 blocks halves to the block colours.
  screenshot::RgbaImage board;
  board.width = board.height = 4;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const unsigned char v = ((x / 2 + y / 2) % 2) ? 200 : 0;
      board.pixels.insert(board.pixels.end(), {v, v, v, 255});
    }
  // Each result pixel covers exactly one 2×2 block, so a value between 0 and 200 would mean that
  // neighbouring blocks were mixed.
  auto half = screenshot::scale_area(board, 2, 2);
  EXPECT_EQ((std::vector<int>{half.pixels[0], half.pixels[4], half.pixels[8], half.pixels[12]}), (std::vector<int>{0, 200, 200, 0}));
}

}  // namespace
