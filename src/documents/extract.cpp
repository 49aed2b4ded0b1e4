#include "documents/extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cctype>

#include "documents/docx.hpp"
#include "documents/limits.hpp"
#include "documents/normalise.hpp"
#include "documents/pdf.hpp"
#include "documents/texts.hpp"
#include "util/fs.hpp"
#include "util/utf8.hpp"

namespace documents {

namespace {

// Lower-cased extension after the last dot of the file name; empty when there is none or it is
// not UTF-8 (the rest of the name may be in any encoding).
std::string extension_of(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  std::size_t dot = name.rfind('.');
  // A leading dot alone (".profile") marks a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  if (!util::is_valid_utf8(ext)) return {};
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The whole file, read with a bound so that even a device or pipe cannot exhaust memory.
util::Result<std::string> read_text_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return util::fail(util::errno_text(errno));
  struct stat st{};
  if (::fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      return util::fail(util::errno_text(EISDIR));
    }
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kMaxTextFileBytes) {
      ::close(fd);
      return util::fail(texts::file_too_large(kMaxTextFileBytes));
    }
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return util::fail(util::errno_text(e));
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxTextFileBytes) {
      ::close(fd);
      return util::fail(texts::file_too_large(kMaxTextFileBytes));
    }
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!util::is_valid_utf8(bytes)) return util::fail(texts::kNotUtf8);
  return bytes;
}

util::Result<std::string> raw_text(const std::filesystem::path& path, const std::string& ext) {
  if (ext == "pdf") {
    auto text = pdf_text(path);
    if (!text) return util::fail(texts::pdf_failed(text.error()));
    return text;
  }
  if (ext == "docx") {
    auto body = read_docx_body(path);
    if (!body) return body;
    std::string text = docx_body_text(*body);
    // The text taken out of the body is held to the cap of a text file, with its message.
    if (text.size() > kMaxTextFileBytes) return util::fail(texts::file_too_large(kMaxTextFileBytes));
    return text;
  }
  if (ext == "txt" || ext == "md") return read_text_file(path);
  return util::fail(texts::kUnsupported);
}

}  // namespace

util::ordered_json to_json(const ExtractedDocument& d) {
  util::ordered_json j = util::ordered_json::object();
  j["name"] = d.name;
  j["text"] = d.text;
  return j;
}

util::Result<std::string> extract(const std::filesystem::path& path) {
  auto raw = raw_text(path, extension_of(path));
  if (!raw) return raw;
  std::string text = normalise(*raw);
  if (text.size() < 40) return util::fail(texts::kNoText);
  return text;
}

util::Result<FileFilter> filter_for_kind(const std::string& kind) {
  if (kind == "document") return FileFilter{"Documents", {"pdf", "docx", "txt", "md"}};
  if (kind == "resume") return FileFilter{"Resume", {"pdf", "docx"}};
  return util::fail(texts::unknown_kind(util::valid_utf8(kind)));
}

std::string any_case_pattern(const std::string& extension) {
  std::string out = "*.";
  for (char c : extension) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

util::Result<ExtractedDocument> extract_picked(const std::filesystem::path& path, const FileFilter& filter) {
  std::filesystem::path last = path.filename();
  std::string name = last.empty() ? filter.label : util::valid_utf8(last.string());
  auto text = extract(path);
  if (!text) return util::fail(text.error());
  return ExtractedDocument{std::move(name), std::move(*text)};
}

}  // namespace documents
