/*
 * Runs Xvfb as a child process and switches DISPLAY for a scope. The child writes its display
 * number into a pipe, and the constructor waits for that line; an empty display string means the
 * start failed. Stopping tries SIGTERM first, then SIGKILL, and reaps the child.
 */
#include "xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace xtest {

OwnXvfb::OwnXvfb(const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-ac"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // These pointers refer into argv, which must stay unchanged until the exec.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp("Xvfb", cargv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid_ < 0) {
    ::close(fds[0]);
    return;
  }
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline && ::poll(&p, 1, 200) >= 0) {
    // With the parent's write end closed, a child that dies early causes a hang-up and a zero-byte
    // read, ending the wait before the 15 s are over.
    if (!(p.revents & (POLLIN | POLLHUP))) continue;
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

OwnXvfb::~OwnXvfb() { stop(); }

void OwnXvfb::stop() {
  if (pid_ <= 0) return;
  const pid_t pid = pid_;
  // Cleared first, so a second call, such as the destructor's, cannot signal a reused process id.
  pid_ = -1;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

ScopedDisplay::ScopedDisplay(const std::string& value) {
  if (const char* d = ::getenv("DISPLAY")) {
    had_ = true;
    // Copied, since changing the environment can invalidate the pointer from getenv.
    old_ = d;
  }
  if (value.empty()) {
    ::unsetenv("DISPLAY");
  } else {
    ::setenv("DISPLAY", value.c_str(), 1);
  }
}

ScopedDisplay::~ScopedDisplay() {
  if (had_) {
    ::setenv("DISPLAY", old_.c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

}  // namespace xtest
