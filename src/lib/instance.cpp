/*
 * Lets one process own a data folder and turns later starts into requests to it. An flock on the
 * lock file decides who is first. The loser writes one line to the local socket and gets null from
 * acquire, while the winner calls listen, whose thread passes each request to on_show. A pipe
 * wakes that thread when stop is called, and the destructor calls stop itself.
 */
#include "lib/instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "diag/diag.hpp"
#include "util/fs.hpp"

namespace lib {

namespace {

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  // The path needs room for its terminating zero: with Linux's 108-byte sun_path, 107 bytes fit
  // and 108 are refused.
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// Startup ids are short printable ASCII without blanks ("launcher-123-host-prog-0_TIME456").
constexpr std::size_t max_startup_id = 200;

// Applied by the sender and again by the receiver. Blanks and control characters are refused
// because a blank and a newline delimit the message. The unsigned char makes bytes above 0x7f
// compare as large values, not negative ones.
bool usable_startup_id(std::string_view id) {
  if (id.empty() || id.size() > max_startup_id) return false;
  for (unsigned char c : id)
    if (c <= ' ' || c >= 0x7f) return false;
  return true;
}

// Best effort: a failure here is dropped, and acquire returns null all the same.
void ask_running_instance(const std::filesystem::path& socket_path) {
  sockaddr_un addr;
  if (!fill_address(socket_path, addr)) return;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string msg = "show";
    const char* id = std::getenv("DESKTOP_STARTUP_ID");
    if (id && usable_startup_id(id)) msg += std::string(" ") + id;
    msg += "\n";
    (void)!::write(fd, msg.data(), msg.size());
  }
  ::close(fd);
}

}  // namespace

// The order matters. The listener is joined before its socket is closed, and the lock goes last,
// so a new start cannot take it while the old socket file is still being removed. An instance that
// never listened leaves the file alone, since it may belong to the running process.
Instance::~Instance() {
  stop();
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

util::Result<std::unique_ptr<Instance>> Instance::acquire(const std::filesystem::path& dir) {
  std::unique_ptr<Instance> inst(new Instance());
  auto lock_path = dir / "tolvik.lock";
  inst->socket_path_ = dir / "tolvik.sock";
  inst->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (inst->lock_fd_ < 0) return util::fail("could not open " + lock_path.string() + ": " + util::errno_text(errno));
  // LOCK_NB makes a held lock return at once with EWOULDBLOCK. That is a normal outcome, reported
  // as a null instance, and other errors are failures.
  if (::flock(inst->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return util::fail("could not lock " + lock_path.string() + ": " + util::errno_text(errno));
    ask_running_instance(inst->socket_path_);
    return std::unique_ptr<Instance>();
  }
  return inst;
}

util::Status Instance::listen(std::function<void(const std::string&)> on_show) {
  sockaddr_un addr;
  if (!fill_address(socket_path_, addr)) return util::fail("the data folder's path is too long for a local socket");
  ::unlink(socket_path_.c_str());  // left by an earlier run; we hold the lock now
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return util::fail(util::errno_text(errno));
  // bind creates the socket file and fails if the path exists, hence the unlink above.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 4) != 0)
    return util::fail(util::errno_text(errno));
  ::chmod(socket_path_.c_str(), 0600);
  if (::pipe2(wake_, O_CLOEXEC) != 0) return util::fail(util::errno_text(errno));
  listener_ = std::thread([this, on_show = std::move(on_show)] {
    for (;;) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      // The wake pipe is looked at before the socket, so a stop wins over a waiting connection.
      if (n < 0 || (fds[1].revents & POLLIN)) return;
      if (!(fds[0].revents & POLLIN)) continue;
      int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // "show", or "show <startup id>", ended by a newline; read until it or the end.
      std::string msg;
      char buf[256];
      // The longest valid message is 206 bytes: "show", a blank, a 200-byte id and the newline.
      // Reading goes on up to 208 bytes, so it fits even when it arrives in pieces. Each wait
      // lasts at most a second, so a silent client cannot hold the listener for good.
      for (pollfd cf = {c, POLLIN, 0}; msg.size() <= max_startup_id + 8 && ::poll(&cf, 1, 1000) > 0;) {
        ssize_t got = ::read(c, buf, sizeof buf);
        if (got <= 0) break;
        msg.append(buf, std::size_t(got));
        if (msg.find('\n') != std::string::npos) break;
      }
      ::close(c);
      msg = msg.substr(0, msg.find('\n'));
      if (msg.rfind("show", 0) != 0) continue;
      // "show abc" gives "abc"; a bare "show" or "show " gives an empty id, and on_show still
      // runs.
      std::string id = msg.size() > 5 && msg[4] == ' ' ? msg.substr(5) : "";
      on_show(usable_startup_id(id) ? id : "");
    }
  });
  return {};
}

// Can be called again: after the join the thread is no longer joinable, and the pipe ends are
// reset to -1. It must not be called from on_show, which runs on the very thread being joined.
void Instance::stop() {
  if (listener_.joinable()) {
    (void)!::write(wake_[1], "x", 1);
    listener_.join();
  }
  for (int& fd : wake_)
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
}

}  // namespace lib
