#pragma once
// One running Tolvik per data folder: a lock file and a local socket in the data folder. A
// second start asks the running one to show its main window and then ends. A start from a
// desktop launcher hands over its startup-notification id (DESKTOP_STARTUP_ID), so that the
// running window may take the focus and the launcher's busy feedback ends.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "util/result.hpp"

namespace lib {

class Instance {
 public:
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Takes the lock of `dir` (which must exist). When another process holds it, asks that one
  // to show its main window and returns null. A lock left by a crashed process never blocks
  // (the system drops it with the process).
  static util::Result<std::unique_ptr<Instance>> acquire(const std::filesystem::path& dir);

  // Listens for later starts; `on_show` runs on the listener thread for each one, with the
  // start's startup-notification id (empty when it had none or an unusable one).
  util::Status listen(std::function<void(const std::string& startup_id)> on_show);

  // Stops and joins the listener.
  void stop();

 private:
  Instance() = default;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  std::thread listener_;
};

}  // namespace lib
