/*
 * Starts child programs for the tests, waits for them and makes sure they end. A started child is
 * polled with wait_for or signalled, and the destructor kills and reaps one that is still running.
 * These share status_: once it is set the pid has been reaped and may be reused, so nothing
 * signals or waits on it again. The two free functions keep no state.
 */
#include "process.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "support/environment.hpp"

namespace smoke {

// Success means only that fork worked. Later failures appear as the child's exit code:
// no_namespace for the mounts, 126 for the folder, 127 for the exec.
util::Result<Process> Process::start(const Launch& l) {
  // Everything the child needs is prepared before fork.
  std::vector<std::string> env_text = testsupport::environment_with(l.env);
  // These point into the strings of env_text and args, which must stay unchanged until the exec.
  std::vector<char*> envp, argv;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = l.argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> hidden;
  for (const auto& h : l.hidden) hidden.push_back(h.string());
  const std::string cwd = l.cwd.string(), out = l.output.string();

  pid_t pid = ::fork();
  if (pid < 0) return util::fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // Opened before the mounts and chdir, so a relative path still starts from the parent's
    // folder.
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int null = ::open("/dev/null", O_RDONLY);
    if (fd >= 0) ::dup2(fd, 1), ::dup2(fd, 2);
    if (null >= 0) ::dup2(null, 0);
    ::setpgid(0, 0);
    if (!hidden.empty()) {
      // Without MS_PRIVATE the mounts below could spread to the parent's namespace.
      if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        const char msg[] = "cannot make a private mount namespace\n";
        (void)!::write(2, msg, sizeof msg - 1);
        ::_exit(no_namespace);
      }
      for (const auto& h : hidden)
        if (::mount("tmpfs", h.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=755") != 0) ::_exit(no_namespace);
    }
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return Process(pid);
}

Process::~Process() {
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGKILL);
  int st = 0;
  ::waitpid(pid_, &st, 0);
}

// Gives the raw wait status, so exit code 127 arrives as 32512. A zero limit still polls once.
std::optional<int> Process::wait_for(std::chrono::milliseconds limit) {
  if (status_) return status_;
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = st;
      return status_;
    }
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Process::signal(int sig) {
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

bool alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  // A zombie waiting for a parent that is not us counts as ended.
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return false;
  char buf[512] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::string stat(buf, n);
  // The command name may itself hold a parenthesis: in "42 (a) b) S" the last one is at 8 and the
  // state at 10.
  auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

// Returns 0 on failure. The port is not reserved after the close, so use it soon.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

}  // namespace smoke
