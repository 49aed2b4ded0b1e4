#include "util/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace util {

namespace {

// The sequence that starts at s[i]: its length and whether it is well-formed. An ill-formed
// one is its maximal subpart: the longest start of some well-formed sequence, at least the
// first byte (so that one replacement stands for it, as browsers decode).
struct Sequence {
  std::size_t length;
  bool valid;
};

Sequence scan(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {1, true};
  std::size_t need;                      // continuation bytes after the lead
  unsigned char lo = 0x80, hi = 0xBF;    // range of the first of them
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;            // no overlongs
    if (c == 0xED) hi = 0x9F;            // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;            // no overlongs
    if (c == 0xF4) hi = 0x8F;            // nothing above U+10FFFF
  } else {
    return {1, false};                   // a continuation byte, C0, C1 or F5..FF
  }
  std::size_t n = 1;
  for (; n <= need; ++n) {
    if (i + n >= s.size()) return {n, false};
    const auto b = static_cast<unsigned char>(s[i + n]);
    if (b < lo || b > hi) return {n, false};
    lo = 0x80;
    hi = 0xBF;
  }
  return {n, true};
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (i + 8 <= s.size()) {  // eight ASCII bytes at a time where it can
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if (!(w & 0x8080808080808080ull)) {
        i += 8;
        continue;
      }
    }
    Sequence q = scan(s, i);
    if (!q.valid) return false;
    i += q.length;
  }
  return true;
}

std::string valid_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    Sequence q = scan(s, i);
    if (q.valid) out.append(s.substr(i, q.length));
    else out += "\xEF\xBF\xBD";
    i += q.length;
  }
  return out;
}

char32_t decode_utf8(std::string_view s, std::size_t& i) {
  Sequence q = scan(s, i);
  if (!q.valid) {
    i += q.length;
    return 0xFFFD;
  }
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
  char32_t cp;
  switch (q.length) {
    case 1: cp = b(i); break;
    case 2: cp = ((b(i) & 0x1F) << 6) | (b(i + 1) & 0x3F); break;
    case 3: cp = ((b(i) & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F); break;
    default:  // four bytes
      cp = ((b(i) & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
      break;
  }
  i += q.length;
  return cp;
}

std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    decode_utf8(s, i);
    ++count;
  }
  return std::string(s.substr(0, i));
}

std::size_t char_count(std::string_view s) {
  std::size_t i = 0, count = 0;
  while (i < s.size()) {
    decode_utf8(s, i);
    ++count;
  }
  return count;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c == ' ' || (c >= 0x09 && c <= 0x0d)) {
        ++i;
        continue;
      }
      break;
    }
    std::size_t j = i;
    if (!is_unicode_space(decode_utf8(s, j))) break;
    i = j;
  }
  return s.substr(i);
}

std::string_view trim(std::string_view s) {
  s = trim_start(s);
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    bool space = is_unicode_space(decode_utf8(s, i));
    if (!space) end = i;
  }
  return s.substr(0, end);
}

}  // namespace util
