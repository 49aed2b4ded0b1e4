#pragma once
// The diagnostic log: every message goes to standard error and, when a log folder is set and
// logging is on, is appended with a local time stamp to tolvik.log (rotated at 1 MiB).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace diag {

// Appends one line; never fails the caller. Invalid UTF-8 is replaced.
void log(std::string_view message);

// Sets the log folder once per process; later calls are ignored.
void set_log_dir(const std::filesystem::path& dir);
std::optional<std::filesystem::path> log_dir();

// The logging switch (relaxed atomic).
void set_enabled(bool on);

// The last `lines` lines of tolvik.log (at most 200), oldest first.
std::vector<std::string> recent(std::uint64_t lines);

// Logs a page's error report: "ui error ({window}): {message}" with both cleaned.
void report(std::string_view window, std::string_view message);

// Shows the log folder with the system's opener, creating it first.
util::Status open_folder();

// Test seam: forget the folder (so one test binary can use several). Not used by the app.
void reset_for_tests();

}  // namespace diag
