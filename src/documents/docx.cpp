/*
 * Gets the text of a DOCX in two separate steps that the caller chains: read_docx_body() unpacks
 * the document XML from the zip archive into memory, and docx_body_text() turns that XML into
 * plain text. The second step is a flat scan from tag to tag, not an XML parse, so it keeps no
 * element stack and does not reject malformed input. Size caps apply to the file and again to the
 * unpacked body.
 */
#include "documents/docx.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "documents/limits.hpp"
#include "documents/texts.hpp"
#include "util/fs.hpp"
#include "util/utf8.hpp"

namespace documents {

namespace {

// The five predefined entities decoded in one left-to-right pass. Each starts with '&' and
// holds no other, so matches never overlap and a decoded character never starts a new one:
// "&amp;lt;" stays "&lt;".
void append_character_data(std::string& out, std::string_view data) {
  static constexpr std::pair<std::string_view, char> entities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  for (std::size_t at; (at = data.find('&')) != std::string_view::npos;) {
    out.append(data.substr(0, at));
    data.remove_prefix(at);
    // An '&' that starts none of the five is copied as it is and skipped alone, so "&#233;" passes
    // through unchanged and the loop still moves forward.
    std::size_t used = 1;
    char c = '&';
    for (const auto& [name, value] : entities)
      if (data.substr(0, name.size()) == name) {
        used = name.size();
        c = value;
        break;
      }
    out += c;
    data.remove_prefix(used);
  }
  out.append(data);
}

// Matches "w:tab/" and "w:tab /" but not a tag with attributes, such as the tab stop definition
// "w:tab w:val=...", which puts no tab in the text.
bool is_tab_tag(std::string_view tag) {
  while (!tag.empty() && tag.back() == '/') tag.remove_suffix(1);
  return util::trim(tag) == "w:tab";
}

struct ZipCloser {
  // Closes the archive without writing anything back, and with it the descriptor it took over.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

std::string docx_body_text(std::string_view xml) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t lt = xml.find('<', pos);
    if (lt == std::string_view::npos) break;
    // Tags that match no case below add nothing, so a word split over two runs, "He" and "llo",
    // comes out joined as "Hello".
    append_character_data(out, xml.substr(pos, lt - pos));
    std::size_t gt = xml.find('>', lt + 1);
    if (gt == std::string_view::npos) break;
    std::string_view tag = xml.substr(lt + 1, gt - lt - 1);
    if (tag == "/w:p") {
      out.push_back('\n');
    } else if (tag.size() >= 4 && tag.starts_with("w:br")) {
      out.push_back('\n');
    } else if (is_tab_tag(tag)) {
      out.push_back('\t');
    }
    pos = gt + 1;
  }
  return out;
}

util::Result<std::string> read_docx_body(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return util::fail(util::errno_text(errno));
  struct stat st{};
  // The checks use the open descriptor, not the path, so they apply to the very file that is read.
  if (::fstat(fd, &st) != 0) {
    // Saved first, as close() may change errno.
    int e = errno;
    ::close(fd);
    return util::fail(util::errno_text(e));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return util::fail(util::errno_text(EISDIR));
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxDocumentFileBytes) {
    ::close(fd);
    return util::fail(texts::file_too_large(kMaxDocumentFileBytes));
  }

  int zerr = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_fdopen(fd, ZIP_RDONLY, &zerr));
  if (!archive) {
    ::close(fd);  // zip_fdopen keeps the descriptor only on success
    zip_error_t error;
    zip_error_init_with_code(&error, zerr);
    // Copied into a string before zip_error_fini() releases the error's own text.
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return util::fail(texts::docx_invalid(why));
  }

  zip_int64_t index = zip_name_locate(archive.get(), "word/document.xml", 0);
  if (index < 0) return util::fail(texts::kDocxNoBody);
  // Declared after the archive so that it is closed before it.
  std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
  if (!entry) return util::fail(texts::kDocxNoBody);

  // The sizes in the archive's directory are not trusted: the read itself stops at the cap.
  std::string body;
  zip_stat_t zs;
  zip_stat_init(&zs);
  // A declared size only allows an early refusal and a single allocation.
  if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &zs) == 0 && (zs.valid & ZIP_STAT_SIZE)) {
    if (zs.size > kMaxDocxBodyBytes) return util::fail(texts::text_too_large(kMaxDocxBodyBytes));
    body.reserve(static_cast<std::size_t>(zs.size));
  }
  char buf[65536];
  for (;;) {
    zip_int64_t n = zip_fread(entry.get(), buf, sizeof buf);
    if (n < 0) return util::fail(std::string(zip_file_strerror(entry.get())));
    if (n == 0) break;
    // Tested before the append, so the body never grows past the cap; a body of exactly the cap is
    // accepted.
    if (body.size() + static_cast<std::size_t>(n) > kMaxDocxBodyBytes) {
      return util::fail(texts::text_too_large(kMaxDocxBodyBytes));
    }
    body.append(buf, static_cast<std::size_t>(n));
  }
  if (!util::is_valid_utf8(body)) return util::fail(texts::kNotUtf8);
  return body;
}

}  // namespace documents
