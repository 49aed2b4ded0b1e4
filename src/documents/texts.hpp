#pragma once
// The user-facing texts of document extraction.
#include <cstdint>
#include <string>

namespace documents::texts {

inline constexpr const char* kUnsupported = "Unsupported file type. Use PDF or DOCX.";
inline constexpr const char* kNoText = "No readable text found. Scanned or image-only files are not supported.";
inline constexpr const char* kDocxNoBody = "DOCX is missing its document body.";
inline constexpr const char* kNotUtf8 = "The text is not valid UTF-8.";

std::string pdf_failed(const std::string& why);      // "Could not read PDF: {}"
std::string docx_invalid(const std::string& why);    // "Not a valid DOCX file: {}"
std::string unknown_kind(const std::string& kind);   // "Unknown file kind: {}"
std::string file_too_large(std::uint64_t limit_bytes);
std::string text_too_large(std::uint64_t limit_bytes);

}  // namespace documents::texts
