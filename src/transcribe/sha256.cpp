/*
 * Feeds bytes into an OpenSSL digest context that is created with the object and freed with it,
 * then turns the finished digest into hexadecimal text.
 */
#include "transcribe/sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace transcribe {

struct Sha256::Ctx {
  EVP_MD_CTX* md = nullptr;
  ~Ctx() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {
  ctx_->md = EVP_MD_CTX_new();
  // ctx_ is already built, so a throw here still frees the context through ~Ctx.
  if (!ctx_->md || EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("could not start a SHA-256 digest");
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size());
}

std::string Sha256::hex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_->md, out, &len);
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: the byte 0x3a gives '3', then 'a'.
    text += digits[out[i] >> 4];
    text += digits[out[i] & 0x0f];
  }
  return text;
}

}  // namespace transcribe
