/*
 * Declares the data folder lookup and takes its last path component from the shared app
 * identifier.
 */
#pragma once
#include <filesystem>

#include "util/identity.hpp"
#include "util/result.hpp"

namespace lib {

inline constexpr const char* kIdentifier = util::app_identifier;

// $XDG_DATA_HOME/com.tolvik.app, else ~/.local/share/com.tolvik.app.
util::Result<std::filesystem::path> data_dir();

}  // namespace lib
