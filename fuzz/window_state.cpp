// The window-state file: any text gives frames or a refusal; frames read are written and read
// back unchanged.
#include <cstdlib>

#include "desktop/positions.hpp"
#include "scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto read = desktop::parse_positions(fuzz::text_of(data, size));
  if (!read) return 0;
  auto again = desktop::parse_positions(desktop::positions_text(*read));
  if (!again || *again != *read) std::abort();
  return 0;
}
