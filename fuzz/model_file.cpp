// A speech-model file: a truncated or foreign file is an error, never a crash.
#include "scratch.hpp"
#include "whisper/model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto path = fuzz::scratch_file("model.bin", data, size);
  (void)whisper::load_model_file(path.string());
  return 0;
}
