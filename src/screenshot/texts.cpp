#include "screenshot/texts.hpp"

#include <fmt/format.h>

namespace screenshot::texts {

// Platform words: the screen is readable by any client of the X display, so what the user needs
// is an X11 session rather than a permission switch.
std::string permission_text() {
  return "Screenshots need access to the X11 display. Run Tolvik in an X11 session, then restart the app.";
}

std::string permission_failed(const std::string& why) { return fmt::format("{} ({})", permission_text(), why); }

std::string read_failed(const std::string& why) { return fmt::format("Could not read the screenshot: {}", why); }
std::string encode_failed(const std::string& why) { return fmt::format("Could not encode screenshot: {}", why); }

}  // namespace screenshot::texts
