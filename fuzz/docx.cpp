// A DOCX file: the archive layer on the bytes as a file, and the body reader on the bytes as
// the document's XML.
#include "documents/docx.hpp"
#include "documents/extract.hpp"
#include "scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)documents::docx_body_text(fuzz::text_of(data, size));
  (void)documents::extract(fuzz::scratch_file("picked.docx", data, size));
  return 0;
}
