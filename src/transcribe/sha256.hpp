#pragma once
// A SHA-256 digest fed piece by piece.
#include <memory>
#include <string>
#include <string_view>

namespace transcribe {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest of everything added, as 64 lowercase hexadecimal characters. Call once.
  std::string hex();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

}  // namespace transcribe
