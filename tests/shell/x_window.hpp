#pragma once
// Looking at the app from outside under the test X server: command output, waiting for a
// condition, top-level windows found with xwininfo and xprop, key presses and pointer moves,
// the log.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "util/child.hpp"

namespace smoke {

// Standard output of a program, empty when it could not run.
inline std::string run(const std::vector<std::string>& argv) {
  auto out = util::run_capture(argv);
  return out ? *out : "";
}

// Polls `ok` every 100 ms until it holds or `limit` has passed.
template <class F>
bool eventually(std::chrono::milliseconds limit, F&& ok) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!ok()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

struct XWindow {
  std::string id;
  bool mapped = false;
  int x = 0, y = 0, width = 0, height = 0;  // the client area, root coordinates
};

// The top-level window of process `pid` with exactly this title (and, when given, this
// WM_WINDOW_ROLE).
inline std::optional<XWindow> find_window(pid_t pid, const std::string& title, const std::string& role = "") {
  static const std::regex line(R"re(^\s*(0x[0-9a-f]+) "(.*)": \()re");
  std::istringstream tree(run({"/usr/bin/xwininfo", "-root", "-tree"}));
  for (std::string l; std::getline(tree, l);) {
    std::smatch m;
    if (!std::regex_search(l, m, line) || m[2] != title) continue;
    std::string id = m[1];
    if (run({"/usr/bin/xprop", "-id", id, "_NET_WM_PID"}).find("= " + std::to_string(pid)) == std::string::npos)
      continue;
    if (!role.empty() &&
        run({"/usr/bin/xprop", "-id", id, "WM_WINDOW_ROLE"}).find("\"" + role + "\"") == std::string::npos)
      continue;
    std::string info = run({"/usr/bin/xwininfo", "-id", id});
    XWindow w{id, info.find("Map State: IsViewable") != std::string::npos};
    auto num = [&](const char* what) {
      std::smatch g;
      return std::regex_search(info, g, std::regex(std::string(what) + R"(:\s+(-?\d+))")) ? std::stoi(g[1]) : 0;
    };
    w.x = num("Absolute upper-left X"), w.y = num("Absolute upper-left Y");
    w.width = num("Width"), w.height = num("Height");
    return w;
  }
  return std::nullopt;
}

// Presses a key combination (XTEST), as xdotool spells it.
inline void key(const std::string& combo) { run({"/usr/bin/xdotool", "key", combo}); }

// One xdotool command (its arguments after the program); a failure to run it fails the test.
inline void xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/xdotool");
  ASSERT_TRUE(util::run_capture(args).has_value()) << args[1];
}

// The lines of the app's log in a data folder, without their time stamps.
inline std::vector<std::string> log_lines(const std::filesystem::path& data_dir) {
  std::ifstream in(data_dir / "logs/tolvik.log");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l.size() > 20 ? l.substr(20) : l);
  return lines;
}

// The app's pid from the start line, the log's first; 0 before it is written.
inline pid_t started_pid(const std::filesystem::path& data_dir) {
  auto lines = log_lines(data_dir);
  std::smatch m;
  if (lines.empty() || !std::regex_search(lines.front(), m, std::regex(R"(started, pid (\d+))"))) return 0;
  return std::stoi(m[1]);
}

// How often the log holds exactly this line.
inline int times_logged(const std::filesystem::path& data_dir, const std::string& line) {
  int n = 0;
  for (const auto& l : log_lines(data_dir)) n += l == line;
  return n;
}

}  // namespace smoke
