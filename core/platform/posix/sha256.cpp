// SHA-256 through OpenSSL's digest interface.
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "core/hashing.h"

namespace veilwright {

// On failure the context is freed before throwing, so a constructed stream always holds an
// initialised SHA-256 context.
Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
    throw std::runtime_error("SHA-256 初始化失败");
  }
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

// The twin starts as a fresh stream and then takes this one's state. It can then be finished for a
// digest of the data so far while this stream goes on.
std::unique_ptr<Sha256Stream> Sha256Stream::copy() const {
  auto twin = std::make_unique<Sha256Stream>();
  if (EVP_MD_CTX_copy_ex(static_cast<EVP_MD_CTX*>(twin->ctx_),
                         static_cast<const EVP_MD_CTX*>(ctx_)) != 1)
    throw std::runtime_error("SHA-256 状态复制失败");
  return twin;
}

void Sha256Stream::update(const void* data, std::size_t n) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, n);
}

// Finishes the stream; for a running digest, take copy() first. Each byte becomes two lowercase
// digits, high nibble first, so 0xA3 gives "a3" and the 32-byte SHA-256 result gives 64
// characters.
std::string Sha256Stream::hex_digest() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), md, &len);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += digits[md[i] >> 4];
    out += digits[md[i] & 15];
  }
  return out;
}

}  // namespace veilwright
