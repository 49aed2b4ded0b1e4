#pragma once
// Caps on what extraction reads, so a huge file or a zip bomb fails with a clear text instead of
// exhausting memory.
#include <cstdint>

namespace documents {

// Largest PDF or DOCX file that is opened at all.
inline constexpr std::uint64_t kMaxDocumentFileBytes = 256ull << 20;
// Largest TXT or MD file (read whole into memory), and largest text taken out of a DOCX.
inline constexpr std::uint64_t kMaxTextFileBytes = 32ull << 20;
// Largest unpacked DOCX document body ("word/document.xml").
inline constexpr std::uint64_t kMaxDocxBodyBytes = 64ull << 20;
// Largest text taken out of a PDF.
inline constexpr std::uint64_t kMaxPdfTextBytes = 32ull << 20;

}  // namespace documents
