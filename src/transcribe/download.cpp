/*
 * Fetches a speech model over HTTP into a temporary file and renames it once its length and
 * SHA-256 digest agree. model_download claims the model, then lets the client drive two callbacks:
 * the head opens the file and sets up the meter, and each body block is written, hashed and
 * counted. The callbacks leave their reason for stopping in shared locals, which are read after
 * the transfer ends. The rename comes last, so a failed download leaves an already installed model
 * as it was.
 */
#include "transcribe/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>

#include "transcribe/sha256.hpp"
#include "util/fs.hpp"

namespace transcribe {

namespace {

// Reason phrases of the status codes (HTTP/2 sends none, so they come from here).
std::string_view reason_phrase(int status) {
  switch (status) {
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

// An unlisted code stands alone: 404 gives "404 Not Found", 599 just "599".
std::string status_text(int status) {
  std::string text = std::to_string(status);
  if (auto reason = reason_phrase(status); !reason.empty()) text += " " + std::string(reason);
  return text;
}

// The whole value must be one decimal number. A missing, empty or overflowing value, or one like
// "12, 12", gives 0, which the caller takes as no announced length.
std::uint64_t announced_length(const http::Head& head) {
  auto v = head.header("content-length");
  if (!v) return 0;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc() || end != v->data() + v->size()) return 0;
  return n;
}

// Whole seconds, rounded down but at least 1: 1500 ms reads "1 s", and so does 250 ms.
std::string seconds_text(std::chrono::milliseconds d) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  return std::to_string(s < 1 ? 1 : s) + " s";
}

// Keeps a model claimed for the length of one download.
struct Claim {
  Downloads& running;
  std::string name;
  ~Claim() { running.release(name); }
};

// The temporary file of one download, private to the user.
class PartFile {
 public:
  explicit PartFile(std::filesystem::path path) : path_(std::move(path)) {}
  // Closes without deleting, so an early return leaves the file on disk unless discard was called.
  ~PartFile() { close(); }

  util::Status open() {
    // Truncating means a download starts from byte 0, in step with a fresh digest; nothing is
    // resumed. The mode given here applies only when the file is created.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) return util::fail(util::errno_text(errno));
    if (::fchmod(fd_, 0600) != 0) return util::fail(util::errno_text(errno));  // one left by an older run
    return {};
  }
  bool is_open() const { return fd_ >= 0; }

  util::Status write(std::string_view bytes) { return util::write_all(fd_, bytes); }

  // Flushes to disk and closes, so that the renamed file is whole even after a power loss.
  util::Status finish() {
    if (::fsync(fd_) != 0) return util::fail(util::errno_text(errno));
    int fd = fd_;
    // Forgotten before the close, so that the destructor does not close the same number again if
    // close reports an error. When fsync fails the descriptor is still held, and the destructor
    // closes it.
    fd_ = -1;
    if (::close(fd) != 0) return util::fail(util::errno_text(errno));
    return {};
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Removes the file; a failure to remove it is ignored.
  void discard() {
    close();
    ::unlink(path_.c_str());
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace

util::ordered_json to_json(const ModelProgress& p) {
  util::ordered_json j;
  j["name"] = p.name;
  j["received"] = p.received;
  j["total"] = p.total;
  return j;
}

// With blocks of 400,000 bytes the first report comes at 1,200,000 and the next at 2,400,000,
// since 2,000,000 is only 800,000 further on.
std::optional<ModelProgress> ProgressMeter::add(std::uint64_t bytes) {
  received_ += bytes;
  if (received_ - reported_ <= 1000000) return std::nullopt;
  reported_ = received_;
  return ModelProgress{name_, received_, total_};
}

// Test and insertion happen under one lock, so of two simultaneous callers only one gets true.
bool Downloads::claim(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_);
  return names_.insert(name).second;
}

void Downloads::release(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_);
  names_.erase(name);
}

std::string download_url(const ModelSource& source, std::string_view name) {
  return source.base + "/resolve/main/ggml-" + std::string(name) + ".bin";
}

// Runs the whole download within the call. The callbacks capture locals by reference, so they must
// not be called after send has returned.
util::Status model_download(const http::Client& client, const std::filesystem::path& data_dir,
                            std::string_view name, const ModelSource& source, Downloads& running,
                            const ProgressFn& on_progress) {
  auto model = find_model(name, source);
  if (!model) return util::fail(model.error());
  auto target = model_path(data_dir, name);
  if (!target) return util::fail(target.error());

  // A refused call returns before a Claim exists, so it does not release the claim of the download
  // under way.
  if (!running.claim(model->name))
    return util::fail("The speech model " + model->name + " is already being downloaded.");
  // Declared before the part file and so destroyed after it: the descriptor is closed before
  // another download can claim the same file.
  Claim claim{running, model->name};

  if (auto made = util::ensure_private_dir(target->parent_path()); !made) return util::fail(made.error());

  http::Request request;
  request.url = download_url(source, model->name);
  request.follow_redirects = true;
  request.idle_timeout = source.idle_limit;

  PartFile part(part_path(*target));
  Sha256 digest;
  std::optional<ProgressMeter> meter;
  std::string stop_reason;  // why a callback stopped the transfer
  bool keep_part = false;   // write failures leave the temporary file in place

  auto on_head = [&](const http::Head& head) {
    // Refused before the file is opened, so an error page is not stored and a part file from an
    // earlier run is not truncated.
    if (head.status < 200 || head.status > 299) {
      stop_reason = "Download failed: HTTP " + status_text(head.status);
      return false;
    }
    // The length is known only now, hence the optional; on_body relies on the meter being set.
    meter.emplace(model->name, announced_length(head));
    if (auto opened = part.open(); !opened) {
      stop_reason = opened.error();
      keep_part = true;
      return false;
    }
    return true;
  };
  auto on_body = [&](std::string_view block) {
    if (auto written = part.write(block); !written) {
      stop_reason = written.error();
      keep_part = true;
      return false;
    }
    // Hashes only blocks that were written, in order of arrival, so the digest matches the file
    // without reading it again.
    digest.update(block);
    if (auto report = meter->add(block.size()); report && on_progress) on_progress(*report);
    return true;
  };

  std::atomic<bool> never{false};  // a download is not cancelled
  http::Outcome out = client.send(request, never, on_head, on_body);

  if (out.end == http::Outcome::End::Stopped) {
    // A failed open or write keeps its file; the descriptor is then closed by the destructor.
    if (!keep_part && part.is_open()) part.discard();
    return util::fail(stop_reason);
  }
  if (out.end != http::Outcome::End::Complete) {
    std::string why = out.end == http::Outcome::End::TimedOut
                          ? "nothing arrived from the server for " + seconds_text(source.idle_limit)
                          : out.error;
    // Without a head the part file was not opened, so there is nothing of this download to remove.
    if (!out.got_head) return util::fail("Download failed: " + why);
    part.discard();
    return util::fail("Download interrupted: " + why);
  }

  // Must succeed before the rename, so that write errors reported late, by fsync or close, still
  // fail the download.
  if (auto closed = part.finish(); !closed) return util::fail(closed.error());
  // A total of 0 skips this check and leaves the decision to the digest. Testing the length first
  // gives a short transfer its own message.
  if (meter->total() != 0 && meter->total() != meter->received()) {
    part.discard();
    return util::fail("Download incomplete. Try again.");
  }
  // The comparison is exact text, so a digest supplied by the source must be in lowercase.
  if (digest.hex() != model->sha256) {
    part.discard();
    return util::fail("The downloaded speech model did not match its checksum, so it was deleted. Try again.");
  }
  // Both names lie in the same folder, so the rename swaps the file in as one step, replacing an
  // installed one.
  if (::rename(part_path(*target).c_str(), target->c_str()) != 0) return util::fail(util::errno_text(errno));
  // Sent even if no report was due before, with total equal to received, so it shows completion
  // without an announced length too.
  if (on_progress) on_progress(meter->finish());
  return {};
}

}  // namespace transcribe
