#pragma once
// Runs the headless test host (the core without windows) as a child process and talks to it
// over its standard input and output, one JSON message per line.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/json.hpp"

namespace testsupport {

class HostProcess {
 public:
  // Starts `binary` with XDG_DATA_HOME=`data_home` plus the extra environment entries.
  HostProcess(const std::string& binary, const std::filesystem::path& data_home,
              const std::map<std::string, std::string>& env = {});
  ~HostProcess();

  void send(const std::string& line);
  // Sends an invoke from `window` and waits for its reply message.
  util::json invoke(const std::string& cmd, const util::json& args, const std::string& window = "main",
                    std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Waits until some output line satisfies `pred`; returns it (null on time-out).
  util::json wait_for(std::function<bool(const util::json&)> pred,
                      std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Every output line so far, parsed.
  std::vector<util::json> messages() const;

  // Closes standard input, waits for the host to exit, and returns every output line.
  std::vector<std::string> finish(std::chrono::milliseconds limit = std::chrono::seconds(30));
  int exit_code() const { return exit_code_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int exit_code_ = -1;
  std::int64_t next_id_ = 1000;
  std::thread reader_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  bool eof_ = false;
};

}  // namespace testsupport
