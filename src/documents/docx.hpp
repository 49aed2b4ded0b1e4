#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace documents {

// The text of a DOCX document body (the XML of "word/document.xml"): the character data of every
// element with the five named entities resolved, a line break at each paragraph end and each
// "w:br" tag, and a tab for each "w:tab" tag. Character data after the last tag is not used.
std::string docx_body_text(std::string_view xml);

// The document body of a DOCX file, read whole as UTF-8 text.
util::Result<std::string> read_docx_body(const std::filesystem::path& path);

}  // namespace documents
