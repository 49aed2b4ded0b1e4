#pragma once
// Opening the vendor's pages, the support e-mail link and the settings for the microphone and
// the screen. Addresses go to the desktop's opener as one argument, never through a shell.
#include <string>

#include "util/result.hpp"

namespace links {

// "mailto:" and the support address of this build.
std::string support_link();

// Opens an https address in the default browser; any other address is refused with
// "Refusing to open an unexpected address.", a failed start gives "Could not open the
// browser: {}".
util::Status open_in_browser(const std::string& address);

// Opens the support e-mail link, or a page under `origin` + "/"; nothing else.
util::Status open_link(const std::string& url, const std::string& origin);

// "microphone": the desktop's sound settings, where the input device is chosen (this system
// has no per-app microphone permission); a clear message when no settings tool is installed.
// "screen": any program here may read the screen, so there is nothing to grant and nothing is
// opened. Anything else: "Unknown settings pane".
util::Status open_privacy_settings(const std::string& pane);

}  // namespace links
