/*
 * Starts a child with pipes on its standard input and output, and a thread that cuts the output
 * into lines, stores them under m_ and signals cv_. Requests go out as JSON lines, and waiting
 * calls scan the stored lines from the beginning, so a reply that came early is still found.
 * finish() closes the input, reaps the child and joins the reader, after which the list is
 * complete.
 */
#include "support/host.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "support/environment.hpp"

namespace testsupport {

HostProcess::HostProcess(const std::string& binary, const std::filesystem::path& data_home,
                         const std::map<std::string, std::string>& env) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  auto extra = env;
  extra.emplace("XDG_DATA_HOME", data_home.string());  // unless `env` names its own
  std::vector<std::string> envs = environment_with(extra);
  std::vector<char*> envp;
  // These pointers lead into envs, which must stay unchanged until the spawn.
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string bin = binary;
  char* argv[] = {bin.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The copies made at 0 and 1 lose the close-on-exec flag and the originals close. Otherwise the
  // child would hold a write end of its own input and never see it end.
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  int rc = ::posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) throw std::runtime_error(std::string("cannot start host: ") + std::strerror(rc));
  in_ = in[1];
  out_ = out[0];
  reader_ = std::thread([this] {
    std::string buf;
    char chunk[65536];
    for (;;) {
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      buf.append(chunk, static_cast<std::size_t>(n));
      std::size_t nl;
      // One read may bring several lines or part of one; an unfinished rest waits in buf for the
      // next read.
      while ((nl = buf.find('\n')) != std::string::npos) {
        std::lock_guard<std::mutex> lock(m_);
        lines_.push_back(buf.substr(0, nl));
        buf.erase(0, nl + 1);
        cv_.notify_all();
      }
    }
    std::lock_guard<std::mutex> lock(m_);
    eof_ = true;
    cv_.notify_all();
  });
}

HostProcess::~HostProcess() {
  if (in_ >= 0) ::close(in_);
  // A negative exit code means finish() has not reaped the child. Killing it also closes its
  // output, which lets the reader end.
  if (pid_ > 0 && exit_code_ < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
  if (out_ >= 0) ::close(out_);
}

void HostProcess::send(const std::string& line) {
  std::string l = line + "\n";
  const char* p = l.data();
  std::size_t left = l.size();
  while (left > 0) {
    ssize_t n = ::write(in_, p, left);
    if (n <= 0) throw std::runtime_error("host input closed");
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

util::json HostProcess::wait_for(std::function<bool(const util::json&)> pred, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(m_);
  // Kept across wake-ups so each line is tested once. `pred` runs with m_ held and must not call
  // messages().
  std::size_t seen = 0;
  util::json found;
  cv_.wait_for(lock, limit, [&] {
    for (; seen < lines_.size(); ++seen) {
      util::json m = util::json::parse(lines_[seen], nullptr, false);
      if (!m.is_discarded() && pred(m)) {
        found = m;
        return true;
      }
    }
    // End of output also ends the wait, with a null result.
    return eof_;
  });
  return found;
}

util::json HostProcess::invoke(const std::string& cmd, const util::json& args, const std::string& window,
                               std::chrono::milliseconds limit) {
  std::int64_t id = next_id_++;
  send(util::json{{"window", window}, {"t", "invoke"}, {"id", id}, {"cmd", cmd}, {"args", args}}.dump());
  return wait_for([&](const util::json& m) { return m.value("t", "") == "reply" && m.value("id", -1) == id && m.value("window", "") == window; }, limit);
}

std::vector<util::json> HostProcess::messages() const {
  std::lock_guard<std::mutex> lock(m_);
  std::vector<util::json> out;
  for (const auto& l : lines_) out.push_back(util::json::parse(l, nullptr, false));
  return out;
}

std::vector<std::string> HostProcess::finish(std::chrono::milliseconds limit) {
  if (in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  int st = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // A child ended by a signal gives 128 plus its number, as shells do; SIGKILL is 9, hence the
      // 137 below.
      exit_code_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (exit_code_ < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    exit_code_ = 137;
  }
  if (reader_.joinable()) reader_.join();
  std::lock_guard<std::mutex> lock(m_);
  return lines_;
}

}  // namespace testsupport
