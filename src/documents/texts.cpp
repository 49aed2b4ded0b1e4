/*
 * Builds the extraction messages that carry a value, either a reason or a limit.
 */
#include "documents/texts.hpp"

#include <fmt/format.h>

namespace documents::texts {

std::string pdf_failed(const std::string& why) { return fmt::format("Could not read PDF: {}", why); }
std::string docx_invalid(const std::string& why) { return fmt::format("Not a valid DOCX file: {}", why); }
std::string unknown_kind(const std::string& kind) { return fmt::format("Unknown file kind: {}", kind); }

std::string file_too_large(std::uint64_t limit_bytes) {
  // The shift turns bytes into whole units of 1048576 and drops any remainder: 256ull << 20 prints
  // as 256.
  return fmt::format("The file is too large to read (the limit is {} MB).", limit_bytes >> 20);
}

std::string text_too_large(std::uint64_t limit_bytes) {
  // Same conversion as above: 64ull << 20 prints as 64.
  return fmt::format("The document holds too much text to read (the limit is {} MB).", limit_bytes >> 20);
}

}  // namespace documents::texts
