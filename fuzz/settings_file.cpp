// The settings file: any text gives a record or a refusal; a record read is written and read
// back unchanged.
#include <cstdlib>

#include "scratch.hpp"
#include "settings/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto read = settings::parse(fuzz::text_of(data, size));
  if (!read) return 0;
  auto again = settings::parse(settings::to_file_text(*read));
  if (!again || !(*again == *read)) std::abort();
  return 0;
}
