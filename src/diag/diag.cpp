/*
 * Writes each message to standard error first, then, if the switch is on and a folder is set, as
 * one stamped line to the log file. log() cleans the text and takes the lock, and write_line()
 * rotates and appends; report() tidies a page's input and goes through log(). The folder has its
 * own mutex, so asking for it does not wait for a disk write. recent() reads back the current
 * file, not the rotated one.
 */
#include "diag/diag.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "platform/opener.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"
#include "util/utf8.hpp"

namespace diag {

namespace {

constexpr std::uintmax_t kRotateAt = 1048576;

// Process-wide log state. It is never destroyed, so threads that still log while the
// process exits find it intact.
struct LogState {
  std::mutex lock;           // serialises rotation and writes
  std::mutex dir_lock;       // guards `dir`
  std::optional<std::filesystem::path> dir;
  std::atomic<bool> on{false};
};

LogState& state() {
  static LogState* s = new LogState();
  return *s;
}

// The caller holds state().lock, because the size check, the rename and the append must happen as
// one step. Failures are printed straight to standard error: log() would lock the same mutex
// again.
void write_line(const std::filesystem::path& dir, const std::string& line) {
  if (auto made = util::create_private_dirs(dir); !made) {
    std::fprintf(stderr, "[tolvik] could not write diagnostic log: %s\n", made.error().c_str());
    return;
  }
  auto file = dir / "tolvik.log";
  struct stat st{};
  // The size is tested before the append, so the last line may cross the limit: at 1048575 bytes
  // the next line still goes in, and the one after it rotates. The rename replaces an older
  // tolvik.log.1.
  if (::stat(file.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) >= kRotateAt) {
    auto old = dir / "tolvik.log.1";
    if (std::rename(file.c_str(), old.c_str()) != 0) {
      std::fprintf(stderr, "[tolvik] could not write diagnostic log: %s\n", util::errno_text(errno).c_str());
      return;
    }
  }
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "a");
  if (!f) {
    if (fd >= 0) ::close(fd);
    std::fprintf(stderr, "[tolvik] could not write diagnostic log: %s\n", util::errno_text(errno).c_str());
    return;
  }
  bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  // fwrite may only fill the buffer, so a full disk can first show in fclose. The error of the
  // write is saved here because fclose may overwrite errno.
  int e = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) std::fprintf(stderr, "[tolvik] could not write diagnostic log: %s\n", util::errno_text(e).c_str());
}

}  // namespace

void log(std::string_view message) {
  std::string text = util::valid_utf8(message);
  std::string err = "[tolvik] " + text + "\n";
  std::fwrite(err.data(), 1, err.size(), stderr);
  auto& s = state();
  if (!s.on.load(std::memory_order_relaxed)) return;
  auto dir = log_dir();
  if (!dir) return;
  // One message must stay one line, since recent() counts lines: "a\nb" is stored as "a b".
  for (char& c : text)
    if (c == '\n') c = ' ';
  std::lock_guard<std::mutex> lock(s.lock);
  write_line(*dir, util::local_timestamp() + " " + text + "\n");
}

void set_log_dir(const std::filesystem::path& dir) {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.dir_lock);
  // The first folder wins, so the log cannot move while other threads write to it.
  if (!s.dir) s.dir = dir;
}

std::optional<std::filesystem::path> log_dir() {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.dir_lock);
  return s.dir;
}

void set_enabled(bool on) { state().on.store(on, std::memory_order_relaxed); }

std::vector<std::string> recent(std::uint64_t lines) {
  std::uint64_t n = std::min<std::uint64_t>(lines, 200);
  std::vector<std::string> out;
  auto dir = log_dir();
  if (!dir || n == 0) return out;
  auto text = util::read_file(*dir / "tolvik.log");
  if (!text || !util::is_valid_utf8(*text)) return out;
  std::vector<std::string_view> all;
  std::string_view rest(*text);
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = nl == std::string_view::npos ? rest : rest.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    all.push_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  // With 250 lines in the file and n = 50 the copy starts at index 200; with fewer than n lines it
  // starts at 0.
  std::size_t from = all.size() > n ? all.size() - n : 0;
  for (std::size_t i = from; i < all.size(); ++i) out.emplace_back(all[i]);
  return out;
}

void report(std::string_view window, std::string_view message) {
  std::string msg = util::valid_utf8(message);
  // log() replaces only '\n', so '\r' has to be handled here.
  for (char& c : msg)
    if (c == '\n' || c == '\r') c = ' ';
  msg = util::first_chars(msg, 600);
  std::string win;
  for (char c : window) {
    if (win.size() >= 16) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) win += c;
  }
  log("ui error (" + win + "): " + msg);
}

util::Status open_folder() {
  auto dir = log_dir();
  if (!dir) return util::fail("Log folder not set up");
  if (auto made = util::create_private_dirs(*dir); !made) return made;
  return platform::open_path(dir->string());
}

void reset_for_tests() {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.dir_lock);
  s.dir.reset();
}

}  // namespace diag
