#pragma once
// Call detection: notices when the default microphone comes into use and looks for a known call
// app among the running processes. The loop knows nothing of the command layer: what it reads
// and what it does on a detected call come in through Hooks.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "util/json.hpp"

namespace detect {

// True when the sound server's default source has a recording stream that belongs to a client
// (a module's own stream, such as a remap source's, has none). This process's own recordings
// count too. No server, no default source, or any failure reads as false.
bool mic_in_use();

// The bare executable names of every running process, from "/bin/ps"; empty when the tool
// can't be run.
std::vector<std::string> process_names();

// The call app announced for these process names: the first group of the table that has a
// match decides. Names compare without regard to ASCII case; a trailing ".exe" or ".EXE" is
// ignored.
std::optional<std::string> call_app_name(const std::vector<std::string>& names);

// The payload of "meeting:detected".
util::ordered_json meeting_detected(const std::string& app);

// The two settings the loop reads on every pass.
struct Watch {
  bool on = true;
  std::uint64_t interval_secs = 4;
};

// The interval held to 2..60 seconds.
std::uint64_t held_interval(std::uint64_t secs);

struct Hooks {
  std::function<Watch()> settings;            // copied under the settings lock
  std::function<bool()> capture_running;      // empty: no capture runs
  std::function<bool()> mic_in_use = detect::mic_in_use;
  std::function<std::vector<std::string>()> process_names = detect::process_names;
  std::function<void(const std::string& app)> announce;  // emits the event, shows the assistant
  // Length of one second of the interval; only tests shorten it.
  std::chrono::milliseconds second{1000};
};

// The detection thread. Started by start(), stopped and joined by stop() or the destructor; a
// stop ends any sleep at once.
class Detector {
 public:
  explicit Detector(Hooks hooks) : hooks_(std::move(hooks)) {}
  ~Detector() { stop(); }
  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;

  void start();
  void stop();

 private:
  void run();
  // Sleeps for `secs` of the interval; false when a stop came.
  bool sleep(std::uint64_t secs);

  Hooks hooks_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace detect
