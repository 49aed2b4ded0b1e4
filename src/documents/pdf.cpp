#include "documents/pdf.hpp"

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <regex>
#include <vector>

#include "documents/limits.hpp"
#include "documents/texts.hpp"
#include "util/fs.hpp"
#include "util/utf8.hpp"

namespace documents {

namespace {

// The reader reports its errors through one process-wide function, so loads run one at a time
// and the function collects into the running load's list only while it runs.
std::mutex& reader_lock() {
  static std::mutex m;
  return m;
}

// The reader's messages come as "<category>[ (<offset>)]: <text>"; the user sees the text.
std::string without_category(const std::string& message) {
  static const std::regex lead(R"(^[A-Za-z/ ]*(error|warning|unimplemented)( \(-?\d+\))?: )");
  std::smatch m;
  if (std::regex_search(message, m, lead)) return message.substr(static_cast<std::size_t>(m.length(0)));
  return message;
}

void collect_error(const std::string& message, void* closure) {
  static_cast<std::vector<std::string>*>(closure)->push_back(without_category(message));
}

void discard_error(const std::string&, void*) {}

struct ErrorCapture {
  std::vector<std::string> messages;
  ErrorCapture() { poppler::set_debug_error_function(collect_error, &messages); }
  ~ErrorCapture() { poppler::set_debug_error_function(discard_error, nullptr); }
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  // The reader's last message, or `fallback` when it said nothing.
  std::string last_or(const char* fallback) const {
    return messages.empty() ? std::string(fallback) : util::valid_utf8(messages.back());
  }
};

}  // namespace

util::Result<std::string> pdf_text(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return util::fail(util::errno_text(errno));
  if (S_ISDIR(st.st_mode)) return util::fail(util::errno_text(EISDIR));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxDocumentFileBytes) {
    return util::fail(texts::file_too_large(kMaxDocumentFileBytes));
  }

  std::lock_guard<std::mutex> lock(reader_lock());
  ErrorCapture errors;
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
  if (!doc) return util::fail(errors.last_or("the file is not a readable PDF"));
  // unlock() may report success while the document stays locked: the state is what counts.
  if (doc->is_locked() && (!doc->unlock("", "") || doc->is_locked())) {
    return util::fail(std::string("the document is protected by a password"));
  }

  std::string out;
  const int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) return util::fail(errors.last_or("a page could not be read"));
    poppler::byte_array bytes = page->text().to_utf8();
    if (out.size() + bytes.size() + 1 > kMaxPdfTextBytes) return util::fail(texts::text_too_large(kMaxPdfTextBytes));
    out.append(bytes.data(), bytes.size());
    out.push_back('\n');
  }
  if (!util::is_valid_utf8(out)) out = util::valid_utf8(out);
  return out;
}

}  // namespace documents
