#pragma once
// Small PDF files written by hand for the extraction tests.
#include <optional>
#include <string>
#include <vector>

namespace fixture {

// Standard security handler, revision 2 (RC4, 40-bit key).
struct PdfLock {
  std::string user_password;   // empty: opens without a password
  std::string owner_password;
};

// A PDF with one page per entry; each page shows its lines in Helvetica. An empty page list
// entry gives a page with no text at all. With `lock`, the page content is encrypted.
std::string make_pdf(const std::vector<std::vector<std::string>>& pages, const std::optional<PdfLock>& lock = {});

}  // namespace fixture
