/*
 * Reads and replaces whole files and keeps the application's files private to the user. A save
 * goes through a temporary file beside the target, then a flush, a rename and a flush of the
 * folder, in that order; the temporary name has a fixed layout by which the cleanup recognises
 * leftovers. Privacy rests on explicit modes, on a walk that tightens existing trees and on the
 * process's file-creation mask, whose first value is kept in start_mask.
 */
#include "util/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace util {

std::string errno_text(int e) { return std::strerror(e); }

Result<std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  struct stat st{};
  // Opening a folder for reading succeeds, so it has to be recognised separately.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(errno_text(EISDIR));
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail(errno_text(e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    // write may take only part of the bytes; the rest goes out on the next turn.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

namespace {

// create_temp_beside writes this mark and is_write_leftover looks for it. A change to the layout
// on one side must be made on the other, or leftovers are no longer recognised.
constexpr std::string_view kTempMark = ".tmp.";

// A temporary file beside `path`, created exclusively: "<name>.tmp.<pid>.<16 random hex>". A
// name that exists already (a leftover, or another writer's) is passed over for a fresh one.
Result<std::pair<int, std::filesystem::path>> create_temp_beside(const std::filesystem::path& path) {
  // Starting as EEXIST lets the loop begin. Another error ends it at once, and 16 taken names in a
  // row are reported as EEXIST.
  int e = EEXIST;
  for (int attempt = 0; attempt < 16 && e == EEXIST; ++attempt) {
    std::uint64_t r = 0;
    if (::getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))  // no entropy yet: the clock
      r = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) + attempt;
    std::filesystem::path tmp = path;
    tmp += fmt::format("{}{}.{:016x}", kTempMark, ::getpid(), r);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return std::pair<int, std::filesystem::path>{fd, tmp};
    e = errno;
  }
  return fail(errno_text(e));
}

// Makes a rename in the folder durable. Some file systems cannot sync a folder; the new file
// is in place either way, so a failure here is not the save's.
void sync_folder(const std::filesystem::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Status write_file_atomic(const std::filesystem::path& path, std::string_view contents) {
  // The lock covers this process only; between processes, the exclusive temporary names keep
  // writers apart, and the last rename wins.
  static std::mutex writers;  // one writer at a time in this process
  std::lock_guard<std::mutex> lock(writers);
  auto created = create_temp_beside(path);
  if (!created) return fail(created.error());
  auto [fd, tmp] = std::move(*created);
  if (auto st = write_all(fd, contents); !st) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return st;
  }
  // Must come before the rename: otherwise the new name could reach the disk ahead of the data,
  // and a power cut could leave an empty or partial file.
  if (::fsync(fd) != 0) {
    // Saved first, because close and unlink may overwrite errno.
    int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(errno_text(e));
  }
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return fail(errno_text(e));
  }
  sync_folder(path.parent_path());
  return {};
}

namespace {

bool all_of(std::string_view s, std::string_view set) {
  return !s.empty() && s.find_first_not_of(set) == std::string_view::npos;
}

// "<name>.tmp.<decimal pid>.<lower-case hex or decimal suffix>" with a non-empty name.
bool is_write_leftover(std::string_view name) {
  // The last mark counts, since the file's own name may contain one. For "a.json.tmp.12.00ff" the
  // rest is "12.00ff", split into the pid "12" and the suffix "00ff"; a further dot in the suffix
  // makes the name fail.
  std::size_t mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark == 0) return false;
  std::string_view rest = name.substr(mark + kTempMark.size());
  std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos) return false;
  return all_of(rest.substr(0, dot), "0123456789") && all_of(rest.substr(dot + 1), "0123456789abcdef");
}

}  // namespace

void remove_write_leftovers(const std::filesystem::path& dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    // is_regular_file follows links, so a link to a regular file needs the second test to be left
    // alone.
    if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    if (is_write_leftover(it->path().filename().string())) ::unlink(it->path().c_str());
  }
}

Status create_private_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  // Parents come first, as mkdir makes one level only. The root is its own parent, which ends the
  // recursion.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto up = create_private_dirs(dir.parent_path()); !up) return up;
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    int e = errno;  // EEXIST: made meanwhile by another thread, or a file of that name
    if (e != EEXIST || !std::filesystem::is_directory(dir, ec)) return fail(errno_text(e == EEXIST ? ENOTDIR : e));
  }
  return {};
}

Status ensure_private_dir(const std::filesystem::path& dir) {
  if (auto made = create_private_dirs(dir); !made) return made;
  // Needed even after a successful creation step, because that step leaves an existing folder's
  // mode alone. Only this last folder is tightened, not its parents.
  if (::chmod(dir.c_str(), 0700) != 0) return fail(errno_text(errno));
  return {};
}

namespace {

void strip_group_and_others(const std::filesystem::path& p) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
  // 0755 becomes 0700 and 0644 becomes 0600; the owner's bits and the special bits above them
  // stay.
  if (st.st_mode & 077) ::chmod(p.c_str(), st.st_mode & 07700);
}

// The mask found by the first keep_created_files_private call; -1 until then, which no real mask
// can be.
std::atomic<int> start_mask{-1};

}  // namespace

void make_tree_private(const std::filesystem::path& dir) {
  strip_group_and_others(dir);
  std::error_code ec;
  using It = std::filesystem::recursive_directory_iterator;
  for (It it(dir, std::filesystem::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    strip_group_and_others(it->path());
  }
}

void keep_created_files_private() {
  mode_t was = ::umask(077);
  int expected = -1;
  // Only the first call stores its value: a second one would find 077 and lose the mask the
  // process started with.
  start_mask.compare_exchange_strong(expected, static_cast<int>(was));
}

unsigned user_file_mask() {
  int m = start_mask.load();
  // Once the mask has been tightened, the current one is 077, so the recorded one has to be
  // returned.
  if (m >= 0) return static_cast<unsigned>(m);
  mode_t now = ::umask(022);  // the mask can only be read by setting it
  ::umask(now);
  return now;
}

}  // namespace util
