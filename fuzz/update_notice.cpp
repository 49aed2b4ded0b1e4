// The update notice (version.json) as the vendor's server might send it.
#include "scratch.hpp"
#include "update/update.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)update::read_notice(fuzz::text_of(data, size), "https://tolvik.example.com", "1.0.3");
  return 0;
}
