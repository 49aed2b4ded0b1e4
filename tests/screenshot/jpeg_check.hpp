#pragma once
// Reading back the JPEG files the screenshot makes.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace jpegcheck {

struct Frame {
  bool baseline = false;     // SOF0
  bool progressive = false;  // SOF2 seen
  int precision = 0;
  int width = 0;
  int height = 0;
  int components = 0;
  std::map<int, std::array<int, 64>> tables;  // quantisation tables by id, in file (zigzag) order
};

// The frame header and quantisation tables up to the first scan; nothing when the markers
// are malformed.
bool parse(const std::vector<unsigned char>& jpeg, Frame& out);

// The IJG example table (0 luminance, 1 chrominance) scaled to `quality`, in zigzag order.
std::array<int, 64> ijg_table(int which, int quality);

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  // Mean colour of the (2k+1)² block around (x, y).
  Rgb at(int x, int y, int k = 4) const;
};

bool decode(const std::vector<unsigned char>& jpeg, Decoded& out);

// Standard base64 back to bytes; false on any character outside the alphabet or bad padding.
bool unbase64(const std::string& text, std::vector<unsigned char>& out);

}  // namespace jpegcheck
