/*
 * Turns text files under /proc into CPU, memory and uptime figures, and joins them with
 * application state for display. A Reader comes from create(), which probes the system first, and
 * each refresh() compares a process with what the previous call stored for it. snapshot() accepts
 * a missing sample and still builds the task rows, and to_json() writes the result in a fixed key
 * order. The CPU figure therefore depends on calling refresh() repeatedly on the same Reader.
 */
#include "monitor/monitor.hpp"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "diag/diag.hpp"

namespace monitor {

namespace {

// Copies the stream to its end instead of asking for a size, because files in /proc report a
// length of zero. An empty file gives an empty string; only a failed open gives nothing.
std::optional<std::string> read_small(const std::filesystem::path& p) {
  std::ifstream f(p);
  if (!f) return std::nullopt;
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct Stat {
  std::uint64_t cpu_ticks = 0;   // user + system time
  std::uint64_t start_ticks = 0; // since boot
};

// /proc/<pid>/stat: the command name sits in parentheses and may hold blanks or ")", so the
// fields are counted from the last ")".
std::optional<Stat> parse_stat(const std::string& text) {
  auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream in(text.substr(close + 1));
  std::string field;
  Stat s;
  // Fields after the name start at 3 (state); utime 14, stime 15, starttime 22.
  for (int n = 3; n <= 22 && (in >> field); ++n) {
    try {
      // Both fields add to one total, so utime 120 and stime 30 give 150 ticks.
      if (n == 14 || n == 15) s.cpu_ticks += std::stoull(field);
      if (n == 22) {
        // The start time is the last field needed, so success returns here; text that ends earlier
        // reaches the final nullopt.
        s.start_ticks = std::stoull(field);
        return s;
      }
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// A 32-bit figure written with the digits it really has (0.3, not 0.30000001192092896), read
// back without regard to the locale.
double shortest(float f) {
  std::string text = fmt::format("{}", f);
  // The plain widening stays as the result if the text can't be parsed back.
  double d = f;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}

}  // namespace

// Tick rate and page size are fetched once here and later used as divisor and factor, so values of
// zero or less are refused. Reading uptime is the probe that shows proc is usable.
util::Result<Reader> Reader::create(std::filesystem::path proc) {
  long ticks = ::sysconf(_SC_CLK_TCK);
  long page = ::sysconf(_SC_PAGESIZE);
  if (ticks <= 0 || page <= 0) return util::fail("the system gives no clock rate or page size");
  if (!read_small(proc / "uptime")) return util::fail(fmt::format("cannot read {}", (proc / "uptime").string()));
  return Reader(std::move(proc), ticks, page);
}

std::optional<Sample> Reader::refresh(pid_t pid) {
  const auto dir = proc_ / std::to_string(pid);
  auto stat_text = read_small(dir / "stat");
  auto statm_text = read_small(dir / "statm");
  auto uptime_text = read_small(proc_ / "uptime");
  std::optional<Stat> st = stat_text ? parse_stat(*stat_text) : std::nullopt;
  if (!st || !statm_text || !uptime_text) {
    // Forgetting the old figures means that a later process with the same id starts afresh, with 0
    // percent.
    previous_.erase(pid);
    return std::nullopt;
  }
  Sample s;
  {
    std::istringstream in(*statm_text);
    std::uint64_t size = 0, resident = 0;
    // The second number in statm counts resident pages, not bytes: 2560 pages of 4096 bytes are
    // 10485760 bytes. Unreadable text leaves 0.
    if (in >> size >> resident) s.resident_bytes = resident * static_cast<std::uint64_t>(page_);
  }
  {
    std::istringstream in(*uptime_text);
    double up = 0;
    if (in >> up) {
      // Start time is in ticks since boot and uptime in seconds, so the ticks are divided first.
      // With 100 ticks per second, start 50000 and uptime 800 give 300 seconds.
      double since = up - static_cast<double>(st->start_ticks) / static_cast<double>(ticks_);
      // A slightly negative difference must not reach the unsigned cast.
      s.uptime_secs = since > 0 ? static_cast<std::uint64_t>(since) : 0;
    }
  }
  const auto now = std::chrono::steady_clock::now();
  auto it = previous_.find(pid);
  if (it != previous_.end()) {
    double wall = std::chrono::duration<double>(now - it->second.at).count();
    // The min() makes the difference 0 when the counter is lower than the remembered one; plain
    // unsigned subtraction would wrap to a huge number.
    double used = static_cast<double>(st->cpu_ticks - std::min(st->cpu_ticks, it->second.cpu_ticks)) /
                  static_cast<double>(ticks_);
    // 50 ticks at 100 per second are 0.5 s of CPU; over 2 s of wall time that is 25 percent.
    // Several busy threads can take the figure above 100.
    if (wall > 0) s.cpu_percent = static_cast<float>(used / wall * 100.0);
  }
  // Stored only after the comparison, so that this reading becomes the base of the next one.
  previous_[pid] = Previous{st->cpu_ticks, now};
  return s;
}

std::optional<Reader> init_resource_monitor() {
  auto r = Reader::create();
  if (!r) {
    diag::log(fmt::format("resource monitor unavailable: {}", r.error()));
    return std::nullopt;
  }
  return std::move(*r);
}

std::vector<ResourceTask> task_rows(const Inputs& in) {
  std::vector<ResourceTask> rows;
  rows.push_back({"Call detection", in.detect_meetings,
                  in.detect_meetings ? fmt::format("Checks the microphone every {} s", in.detect_interval_secs)
                                     : "Off: no background checks"});
  rows.push_back({"Audio capture", in.capturing, in.capturing ? "Recording and transcribing" : "Stopped"});
  rows.push_back({"Speech model", in.capturing,
                  in.capturing ? fmt::format("{} in memory while capturing", in.whisper_model)
                               : "Not loaded; loads when capture starts"});
  std::string ai = in.ai_in_flight == 0 ? "None in flight" : fmt::format("{} in flight", in.ai_in_flight);
  rows.push_back({"AI requests", in.ai_in_flight > 0, ai});
  rows.push_back({"Interviewer voice", in.speaking, in.speaking ? "Speaking" : "Silent"});
  rows.push_back({"Window position saver", true, "Saves only after a window moves or resizes"});
  return rows;
}

ResourceSnapshot snapshot(std::uint32_t pid, const std::optional<Sample>& sample, const Inputs& in) {
  ResourceSnapshot s;
  s.pid = pid;
  // Without a sample the figures stay 0 and sampled stays false, which tells a failed reading from
  // a real zero.
  if (sample) {
    s.sampled = true;
    s.cpu_percent = sample->cpu_percent;
    // Divides by 1024 * 1024, so 52428800 bytes become 50.
    s.memory_mb = static_cast<double>(sample->resident_bytes) / 1048576.0;
    s.uptime_secs = sample->uptime_secs;
  }
  s.tasks = task_rows(in);
  return s;
}

util::ordered_json to_json(const ResourceSnapshot& s) {
  util::ordered_json j = util::ordered_json::object();
  j["sampled"] = s.sampled;
  // Goes through shortest() because JSON numbers are doubles, and a direct widening would show the
  // float's rounding digits.
  j["cpu_percent"] = shortest(s.cpu_percent);
  j["memory_mb"] = s.memory_mb;
  j["uptime_secs"] = s.uptime_secs;
  j["pid"] = s.pid;
  util::ordered_json tasks = util::ordered_json::array();
  for (const auto& t : s.tasks) {
    util::ordered_json row = util::ordered_json::object();
    row["name"] = t.name;
    row["active"] = t.active;
    row["detail"] = t.detail;
    tasks.push_back(std::move(row));
  }
  j["tasks"] = std::move(tasks);
  return j;
}

}  // namespace monitor
