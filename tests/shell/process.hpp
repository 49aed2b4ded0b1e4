#pragma once
// Programs started by the smoke test: their own environment additions, working folder and
// output file, optionally in a private mount namespace where some folders are covered by an
// empty tmpfs. Every process is ended and reaped by its owner.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace smoke {

struct Launch {
  std::vector<std::string> argv;  // argv[0] is an absolute path
  std::map<std::string, std::string> env;
  std::filesystem::path cwd;
  std::filesystem::path output;  // standard output and errors
  std::vector<std::filesystem::path> hidden;
};

// Exit code of a child that could not set up its mount namespace.
inline constexpr int no_namespace = 125;

class Process {
 public:
  static util::Result<Process> start(const Launch& l);
  Process(Process&& o) noexcept : pid_(o.pid_), status_(o.status_) { o.pid_ = -1; }
  Process& operator=(Process&&) = delete;
  ~Process();

  pid_t pid() const { return pid_; }
  // The wait status once the process has ended within `limit`, else nothing.
  std::optional<int> wait_for(std::chrono::milliseconds limit);
  void signal(int sig);

 private:
  explicit Process(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Whether a process that is not our child still runs.
bool alive(pid_t pid);

// A TCP port on the loopback interface that was free a moment ago.
int free_port();

}  // namespace smoke
