#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace documents {

// A picked file's name (with its extension) and its extracted, normalised text.
struct ExtractedDocument {
  std::string name;
  std::string text;
};

// {"name", "text"} in that order.
util::ordered_json to_json(const ExtractedDocument& d);

// The plain text of a PDF, DOCX, TXT or MD file (chosen by the extension, in any case), one line
// per paragraph, normalised; an error text when the file cannot be read or holds too little text.
util::Result<std::string> extract(const std::filesystem::path& path);

// One named filter of the open-file dialog. Extensions are lower case and match in any case.
struct FileFilter {
  std::string label;
  std::vector<std::string> extensions;
};

// The filter for a pick kind ("document" or "resume"); "Unknown file kind: {}" otherwise.
util::Result<FileFilter> filter_for_kind(const std::string& kind);

// A glob pattern matching the extension in any case ("pdf" -> "*.[pP][dD][fF]"), for dialog
// filters whose patterns are case-sensitive.
std::string any_case_pattern(const std::string& extension);

// The reply for a picked file: its last path component as the name (invalid UTF-8 replaced; the
// filter label when the path has none) and the text from `extract`.
util::Result<ExtractedDocument> extract_picked(const std::filesystem::path& path, const FileFilter& filter);

}  // namespace documents
