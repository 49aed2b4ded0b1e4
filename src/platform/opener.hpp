#pragma once
// Hands a folder, file or web address to the desktop's opener (xdg-open), argv only.
#include <functional>
#include <string>

#include "util/result.hpp"

namespace platform {

util::Status open_path(const std::string& target);

// Replaces the opener (the test host records what would be opened). Returns the old one.
using OpenerFn = std::function<util::Status(const std::string&)>;
OpenerFn set_opener(OpenerFn fn);

}  // namespace platform
