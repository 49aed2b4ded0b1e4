#pragma once
// Saved window frames (window-state.json): reading, writing, and whether a frame still lies
// on a connected screen. No toolkit here; the windows side is in desktop.cpp.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace desktop {

// One window frame in physical pixels: the outer position and the inner (content) size.
struct Frame {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Frame&) const = default;
};

using Frames = std::map<std::string, Frame>;

// A screen's area in physical pixels.
struct Screen {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

inline constexpr const char* positions_file = "window-state.json";

// The file's text: an object of label -> frame object (or [x, y, width, height]); one bad
// entry fails the whole text.
util::Result<Frames> parse_positions(std::string_view text);
// Pretty-printed with two blanks, frame keys in the order x, y, width, height, no final line feed.
std::string positions_text(const Frames& frames);

// The saved frames of the folder; empty when the file is missing, unreadable or invalid.
Frames load_positions(const std::filesystem::path& dir);
// Writes the frames atomically; the error text on failure.
util::Status write_positions(const std::filesystem::path& dir, const Frames& frames);

// The first screen that shows at least 80 pixels of the frame's width and the whole 40-pixel
// band at its top; nothing when none does.
std::optional<std::size_t> accepting_screen(const Frame& f, const std::vector<Screen>& screens);

}  // namespace desktop
