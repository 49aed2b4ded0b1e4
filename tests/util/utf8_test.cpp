// Repair of ill-formed UTF-8: one U+FFFD for each maximal subpart of an ill-formed sequence
// (the longest start of a well-formed sequence, or else a single byte), as browsers decode.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "util/utf8.hpp"

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

std::string hex(const std::string& s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

TEST(Utf8Repair, OneReplacementPerMaximalSubpart) {
  struct Row {
    std::string in, out;
  };
  const std::vector<Row> rows = {
      // A truncated four-byte sequence followed by a letter.
      {"\xF0\x9F\x99" "A", R + "A"},
      // Truncated at the end of the text, at every length.
      {"ok\xC3", "ok" + R},
      {"ok\xE2\x82", "ok" + R},
      {"ok\xF0\x9F\x99", "ok" + R},
      // A lead byte whose second byte is out of its range ends at the lead byte.
      {"\xE0\x80\x80", R + R + R},   // overlong three-byte form of U+0000
      {"\xC0\xAF", R + R},           // overlong slash
      {"\xC1\xBF", R + R},
      {"\xF0\x80\x80\x80", R + R + R + R},
      {"\xED\xA0\x80", R + R + R},   // surrogate U+D800
      {"\xED\xBF\xBF", R + R + R},   // surrogate U+DFFF
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\xF5\x80", R + R},
      {"\xFF\xFE", R + R},
      // Continuation bytes without a lead, one each.
      {"\x80\xBF" "x", R + R + "x"},
      // A good start broken by a new lead: the new lead begins its own sequence.
      {"\xE2\x82\xC3\xA9", R + "\xC3\xA9"},
      {"\xF0\x9F\xE2\x82\xAC", R + "\xE2\x82\xAC"},
      // A good start broken by ASCII.
      {"\xF1\x80\x80z", R + "z"},
      {"\xE1\x80 ", R + " "},
      // Valid text around is kept, valid text alone is unchanged.
      {"caf\xC3\xA9 \xF0\x9F\x99\x82 \xE2\x82\xAC", "caf\xC3\xA9 \xF0\x9F\x99\x82 \xE2\x82\xAC"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {"", ""},
  };
  for (const auto& row : rows) {
    const std::string got = util::valid_utf8(row.in);
    EXPECT_EQ(hex(got), hex(row.out)) << "input " << hex(row.in);
    EXPECT_TRUE(util::is_valid_utf8(got)) << "input " << hex(row.in);
  }
}

}  // namespace
