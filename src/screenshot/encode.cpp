/*
 * Prepares a grabbed picture for sending as text: picture_size() picks the dimensions,
 * encode_jpeg() compresses RGBA pixels and base64() turns the bytes into characters. The functions
 * share no state.
 */
#include <turbojpeg.h>

#include <cmath>

#include "screenshot/screenshot.hpp"
#include "screenshot/texts.hpp"

namespace screenshot {

Size picture_size(Size native) {
  const int longer = std::max(native.width, native.height);
  Size out = native;
  if (longer >= 1569) {
    // The longer side becomes 1568 and the other keeps the proportion: 3840 x 2160 gives 1568 x
    // 882.
    const double s = 1568.0 / longer;
    out.width = static_cast<int>(std::round(s * native.width));   // std::round: halves away from zero
    out.height = static_cast<int>(std::round(s * native.height));
  }
  // A very thin picture could round to 0: 10000 x 2 scales to a height of 0.31, which is raised to
  // 1.
  out.width = std::max(out.width, 1);
  out.height = std::max(out.height, 1);
  return out;
}

util::Result<std::vector<unsigned char>> encode_jpeg(const std::vector<unsigned char>& rgba, int width, int height) {
  // Dividing the buffer size avoids an overflow in width * height * 4. A 2 x 2 picture with just
  // 12 bytes holds 12 / 4 / 2 = 1 full row, so it is refused.
  if (width > 0 && height > 0 &&
      rgba.size() / 4 / static_cast<std::size_t>(width) < static_cast<std::size_t>(height)) {
    return util::fail(texts::kIncomplete);
  }
  tjhandle tj = tjInitCompress();
  if (!tj) return util::fail(texts::encode_failed(tjGetErrorStr2(nullptr)));
  // A null pointer lets the library allocate the output, which then has to be released with
  // tjFree.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // RGBX: the encoder reads the first three bytes of each pixel and skips the fourth.
  int rc = tjCompress2(tj, rgba.data(), width, width * 4, height, TJPF_RGBX, &jpeg, &size, TJSAMP_420, 82, 0);
  if (rc != 0) {
    // Copied before tjDestroy, since the text belongs to the handle.
    std::string why = tjGetErrorStr2(tj);
    tjFree(jpeg);
    tjDestroy(tj);
    return util::fail(texts::encode_failed(why));
  }
  std::vector<unsigned char> out(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  return out;
}

std::string base64(std::string_view bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form 24 bits, read as four groups of 6: "Man" becomes "TWFu". The casts keep
    // bytes above 127 from being sign-extended.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One or two left-over bytes are padded to four characters: "M" gives "TQ==" and "Ma" gives
  // "TWE=".
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace screenshot
