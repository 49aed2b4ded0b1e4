#pragma once
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace documents {

// The text of every page of a PDF file, pages in order, each followed by a line break. An
// encrypted file is opened with the empty password; a file that needs a real one is refused.
// The error is the reader's own text (without the "Could not read PDF" lead).
util::Result<std::string> pdf_text(const std::filesystem::path& path);

}  // namespace documents
