// A picked text file, read and normalised as the document extraction does.
#include "documents/extract.hpp"
#include "documents/normalise.hpp"
#include "scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)documents::normalise(fuzz::text_of(data, size));
  (void)documents::extract(fuzz::scratch_file("picked.txt", data, size));
  return 0;
}
