#pragma once
// The resource monitor of the desktop card: figures of this process read from /proc, and six
// rows in plain words about what runs in the background.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace monitor {

// One process's figures at one refresh.
struct Sample {
  float cpu_percent = 0;        // over the time since the previous refresh; 0 on the first
  std::uint64_t resident_bytes = 0;
  std::uint64_t uptime_secs = 0;
};

// Reads processes by id from /proc and remembers each one's previous CPU time.
class Reader {
 public:
  // Fails with the reason when /proc can't be read here.
  static util::Result<Reader> create(std::filesystem::path proc = "/proc");

  // Refreshes one process and returns its figures; nothing when it does not exist (its
  // remembered sample is then dropped).
  std::optional<Sample> refresh(pid_t pid);

 private:
  struct Previous {
    std::uint64_t cpu_ticks = 0;
    std::chrono::steady_clock::time_point at;
  };
  Reader(std::filesystem::path proc, long ticks_per_sec, long page_size)
      : proc_(std::move(proc)), ticks_(ticks_per_sec), page_(page_size) {}
  std::filesystem::path proc_;
  long ticks_;
  long page_;
  std::map<pid_t, Previous> previous_;
};

// Creates the reader; logs "resource monitor unavailable: {}" and gives nothing when it can't.
std::optional<Reader> init_resource_monitor();

struct ResourceTask {
  std::string name;
  bool active = false;
  std::string detail;
};

// What the rows are made from, each value read under its own lock.
struct Inputs {
  bool detect_meetings = false;
  std::uint64_t detect_interval_secs = 0;
  bool capturing = false;
  std::string whisper_model;
  std::size_t ai_in_flight = 0;
  bool speaking = false;
};

struct ResourceSnapshot {
  bool sampled = false;
  float cpu_percent = 0;
  double memory_mb = 0;
  std::uint64_t uptime_secs = 0;
  std::uint32_t pid = 0;
  std::vector<ResourceTask> tasks;
};

std::vector<ResourceTask> task_rows(const Inputs& in);
ResourceSnapshot snapshot(std::uint32_t pid, const std::optional<Sample>& sample, const Inputs& in);

util::ordered_json to_json(const ResourceSnapshot& s);

}  // namespace monitor
