/*
 * Checks JPEG bytes in two separate ways: parse walks the marker segments by hand for the frame
 * header and quantisation tables, while decode has TurboJPEG produce RGB pixels that Decoded::at
 * then averages. ijg_table builds the table for a given quality in the same zigzag order that
 * parse stores, so the two arrays compare element by element. unbase64 yields bytes that parse and
 * decode take as input. A false return can leave the output partly filled.
 */
#include "jpeg_check.hpp"

#include <turbojpeg.h>

#include <algorithm>

namespace jpegcheck {

namespace {

// Maps a position in file order to a row-major index: entry 2 is 8, meaning row 1, column 0.
const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                         41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                         30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

const int kLuma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                       14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                       18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                       49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

const int kChroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
                         99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

}  // namespace

std::array<int, 64> ijg_table(int which, int quality) {
  // Quality 25 gives 200, 50 gives 100 (base table unchanged) and 100 gives 0. Quality must be at
  // least 1, as low values are used as a divisor.
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  const int* base = which == 0 ? kLuma : kChroma;
  std::array<int, 64> out{};
  // Adding 50 rounds to nearest: 11 at scale 50 gives (550 + 50) / 100 = 6. The clamp lifts the
  // zeros of quality 100 to 1.
  for (int i = 0; i < 64; ++i) out[i] = std::clamp((base[kZigzag[i]] * scale + 50) / 100, 1, 255);
  return out;
}

bool parse(const std::vector<unsigned char>& j, Frame& out) {
  if (j.size() < 4 || j[0] != 0xFF || j[1] != 0xD8) return false;
  std::size_t p = 2;
  while (p + 4 <= j.size()) {
    if (j[p] != 0xFF) return false;
    const int marker = j[p + 1];
    // Big-endian, and it counts its own two bytes but not the marker: a segment with one table has
    // 2 + 65 = 67.
    const std::size_t len = static_cast<std::size_t>(j[p + 2]) << 8 | j[p + 3];
    if (len < 2 || p + 2 + len > j.size()) return false;
    const unsigned char* s = &j[p + 4];
    if (marker == 0xDB) {
      // One segment may carry several tables of 65 bytes, an id and 64 entries; a repeated id
      // replaces the earlier table.
      for (std::size_t q = 0; q + 65 <= len - 2;) {
        if ((s[q] >> 4) != 0) return false;  // 8-bit entries only
        std::array<int, 64> t{};
        for (int i = 0; i < 64; ++i) t[i] = s[q + 1 + i];
        out.tables[s[q] & 15] = t;
        q += 65;
      }
    } else if (marker == 0xC0 || marker == 0xC2) {
      out.baseline = marker == 0xC0;
      out.progressive = marker == 0xC2;
      out.precision = s[0];
      out.height = s[1] << 8 | s[2];
      out.width = s[3] << 8 | s[4];
      out.components = s[5];
    } else if (marker == 0xDA) {
      // Entropy-coded data follows the scan header, so the segment walk has to end here.
      return true;
    }
    p += 2 + len;
  }
  return false;
}

Rgb Decoded::at(int x, int y, int k) const {
  long r = 0, g = 0, b = 0, n = 0;
  // The block is clipped to the image: with k = 4 the corner pixel averages 5×5 pixels, not 9×9.
  for (int yy = std::max(0, y - k); yy <= std::min(height - 1, y + k); ++yy) {
    for (int xx = std::max(0, x - k); xx <= std::min(width - 1, x + k); ++xx) {
      const unsigned char* p = &rgb[(static_cast<std::size_t>(yy) * width + xx) * 3];
      r += p[0];
      g += p[1];
      b += p[2];
      ++n;
    }
  }
  if (!n) return {};
  return {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
}

bool decode(const std::vector<unsigned char>& jpeg, Decoded& out) {
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, space = 0;
  bool ok = tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &sub, &space) == 0;
  if (ok) {
    out.width = w;
    out.height = h;
    // Rows are packed at w * 3 bytes without padding, which is the layout Decoded::at indexes.
    out.rgb.resize(static_cast<std::size_t>(w) * h * 3);
    ok = tjDecompress2(tj, jpeg.data(), jpeg.size(), out.rgb.data(), w, w * 3, h, TJPF_RGB, 0) == 0;
  }
  tjDestroy(tj);
  return ok;
}

bool unbase64(const std::string& text, std::vector<unsigned char>& out) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 4) {
    unsigned v = 0;
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts only in the last two places of the final group: "TQ==" gives v = 0x4D0000
      // and the single byte 0x4D.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++pad;
        v <<= 6;
        continue;
      }
      if (pad) return false;
      const auto pos = alphabet.find(c);
      if (pos == std::string::npos) return false;
      v = v << 6 | static_cast<unsigned>(pos);
    }
    out.push_back(static_cast<unsigned char>(v >> 16));
    if (pad < 2) out.push_back(static_cast<unsigned char>(v >> 8));
    if (pad < 1) out.push_back(static_cast<unsigned char>(v));
  }
  return true;
}

}  // namespace jpegcheck
