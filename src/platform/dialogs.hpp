#pragma once
// File dialogs of the desktop. Called from a blocking task (never the main thread); the
// dialog itself runs on the main thread without a nested loop, and the call waits for the user.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace platform {

struct FileFilter {
  std::string name;                     // "Markdown"
  std::vector<std::string> extensions;  // without the dot: "md"; matched case-insensitively
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen path, nothing when the user cancelled, or the dialog's error text.
  virtual util::Result<std::optional<std::filesystem::path>> save_file(const std::string& proposed_name,
                                                                       const std::vector<FileFilter>& filters) = 0;
  virtual util::Result<std::optional<std::filesystem::path>> open_file(const std::vector<FileFilter>& filters) = 0;
};

}  // namespace platform
