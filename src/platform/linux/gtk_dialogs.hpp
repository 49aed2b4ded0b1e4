/*
 * Implements the blocking dialog interface: both public calls go through run(), which hands the
 * dialog to the main thread and waits for its answer. Calling it on the main thread would block
 * the loop that the dialog needs.
 */
#pragma once
#include "command/command.hpp"
#include "platform/dialogs.hpp"

namespace platform::linux_gtk {

// File dialogs on GTK's file chooser, opened on the main thread through `main`.
class GtkDialogs : public Dialogs {
 public:
  explicit GtkDialogs(cmd::MainThread& main) : main_(main) {}
  util::Result<std::optional<std::filesystem::path>> save_file(const std::string& proposed_name,
                                                               const std::vector<FileFilter>& filters) override;
  util::Result<std::optional<std::filesystem::path>> open_file(const std::vector<FileFilter>& filters) override;

 private:
  util::Result<std::optional<std::filesystem::path>> run(bool save, const std::string& proposed_name,
                                                         const std::vector<FileFilter>& filters);
  // Not owned; it must outlive this object.
  cmd::MainThread& main_;
};

}  // namespace platform::linux_gtk
