/*
 * Starts programs with fork or posix_spawn and collects their exit statuses. There are three ways
 * to run one: detached through an intermediate process, as a Child whose pid the caller later
 * passes to the waiting functions, or to its end with its output captured. A Child's pid is set to
 * -1 once it has been waited for, and the waiting functions treat that as nothing left to do.
 */
#include "util/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "util/fs.hpp"

extern char** environ;

namespace util {

namespace {

// The pointers refer into the caller's strings, so argv must outlive the result and stay
// unchanged. The closing null is how exec finds the end of the list.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// An exit with 3 gives 3; a child ended by SIGKILL, signal 9, gives 137.
int decode_status(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

}  // namespace

std::optional<std::string> find_program(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (::access(name.c_str(), X_OK) == 0) return name;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::stringstream ss(path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) continue;
    std::string full = dir + "/" + name;
    struct stat st{};
    // Folders usually carry execute permission too, so the access test alone would accept a folder
    // of that name.
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0) return full;
  }
  return std::nullopt;
}

Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("no program given");
  // Built before forking: in a process with several threads, a forked child may make only
  // async-signal-safe calls until it execs, and allocating memory is not one.
  auto args = c_argv(argv);
  // What is opened for the user (a browser, a file manager) creates files as the user would.
  const mode_t mask = static_cast<mode_t>(user_file_mask());
  int pipefd[2];
  // Carries an errno value back from the children. Close-on-exec makes a successful execve close
  // the write end, so the parent then reads end of file instead of a number.
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return fail(errno_text(errno));
  pid_t mid = ::fork();
  if (mid < 0) {
    int e = errno;
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    return fail(errno_text(e));
  }
  if (mid == 0) {
    // Intermediate: start the grandchild and leave at once, so init adopts it.
    ::close(pipefd[0]);
    ::setsid();
    pid_t g = ::fork();
    if (g < 0) {
      int e = errno;
      (void)!::write(pipefd[1], &e, sizeof e);
      ::_exit(1);
    }
    if (g == 0) {
      ::umask(mask);
      int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
      }
      ::execve(args[0], args.data(), environ);
      int e = errno;
      (void)!::write(pipefd[1], &e, sizeof e);
      ::_exit(127);
    }
    ::_exit(0);
  }
  ::close(pipefd[1]);
  int st = 0;
  while (::waitpid(mid, &st, 0) < 0 && errno == EINTR) {
  }
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(pipefd[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(pipefd[0]);
  // A full int means that the second fork or the execve failed; zero bytes mean that the program
  // is running.
  if (n == static_cast<ssize_t>(sizeof child_errno)) return fail(errno_text(child_errno));
  return {};
}

Result<Child> spawn(const std::vector<std::string>& argv, bool quiet) {
  if (argv.empty()) return fail("no program given");
  auto args = c_argv(argv);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (quiet) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns the error number itself and need not set errno.
  if (rc != 0) return fail(errno_text(rc));
  return Child{pid};
}

std::optional<int> try_wait(Child& c) {
  if (c.pid <= 0) return -1;
  int st = 0;
  pid_t r = ::waitpid(c.pid, &st, WNOHANG);
  if (r == 0) return std::nullopt;
  // Once reaped, the number may be given to another process, so it must not be waited for or
  // signalled again.
  c.pid = -1;
  if (r < 0) return -1;
  return decode_status(st);
}

int wait(Child& c) {
  if (c.pid <= 0) return -1;
  int st = 0;
  pid_t r;
  while ((r = ::waitpid(c.pid, &st, 0)) < 0 && errno == EINTR) {
  }
  c.pid = -1;
  return r < 0 ? -1 : decode_status(st);
}

void kill_and_wait(Child& c, int grace_ms) {
  if (c.pid <= 0) return;
  ::kill(c.pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    // While this returns nothing the child is not yet reaped, so its pid still belongs to it and
    // the SIGKILL below cannot reach another process. With a grace of 0 the loop is skipped.
    if (try_wait(c)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(c.pid, SIGKILL);
  wait(c);
}

Result<std::string> run_capture(const std::vector<std::string>& argv, std::size_t max_bytes) {
  if (argv.empty()) return fail("no program given");
  auto args = c_argv(argv);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return fail(errno_text(errno));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return fail(errno_text(rc));
  }
  std::string text;
  char buf[8192];
  // End of file comes only when every copy of the write end is closed, which is why the parent
  // closed its own before reading.
  for (;;) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Output past the limit is read and dropped, because a full pipe would block the program and
    // it would never end. With a limit of 10000, a first read of 8192 bytes leaves room for 1808
    // more.
    if (text.size() < max_bytes) text.append(buf, std::min<std::size_t>(n, max_bytes - text.size()));
  }
  ::close(out[0]);
  Child c{pid};
  // The exit status is not reported: a program that fails still yields whatever it printed.
  wait(c);
  return text;
}

}  // namespace util
