#pragma once
// Child processes: started from an argument vector (never through a shell) and always reaped.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace util {

// Full path of a program: `name` itself when it holds a slash, else the first match on PATH.
std::optional<std::string> find_program(const std::string& name);

// Starts argv[0] (an absolute path) with the given arguments and does not wait for it. The
// program runs as a grandchild that nobody needs to wait for; this call reaps the short-lived
// intermediate itself. Fails with the system's text when the program cannot be started.
Status spawn_detached(const std::vector<std::string>& argv);

// A started child that its owner must wait for (`wait` or `kill_and_wait`).
struct Child {
  pid_t pid = -1;
};

// Starts argv[0] (an absolute path); standard input is /dev/null, output and errors are
// inherited unless `quiet`, then they go to /dev/null.
Result<Child> spawn(const std::vector<std::string>& argv, bool quiet = true);

// Non-blocking check: the exit status when the child has ended (it is then reaped), else nothing.
std::optional<int> try_wait(Child& c);

// Waits for the child to end and reaps it; returns its exit status (128+signal when killed).
int wait(Child& c);

// Sends SIGTERM, waits up to `grace_ms`, then SIGKILL; always reaps.
void kill_and_wait(Child& c, int grace_ms = 500);

// Runs the program to its end and returns its standard output (at most `max_bytes`).
Result<std::string> run_capture(const std::vector<std::string>& argv, std::size_t max_bytes = 4 << 20);

}  // namespace util
