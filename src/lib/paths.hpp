#pragma once
#include <filesystem>

#include "util/result.hpp"

namespace lib {

inline constexpr const char* kIdentifier = "com.tolvik.app";

// $XDG_DATA_HOME/com.tolvik.app, else ~/.local/share/com.tolvik.app.
util::Result<std::filesystem::path> data_dir();

}  // namespace lib
