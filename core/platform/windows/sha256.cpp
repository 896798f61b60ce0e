// SHA-256 through Windows' own CNG provider, so the program carries no
// cryptographic library of its own; the digests are those of any SHA-256.
#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <memory>
#include <mutex>
#include <stdexcept>

#include "core/hashing.h"

namespace veilwright {
namespace {

struct Sha256State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  // CNG hash objects are not safe for concurrent use; copy() reads the state
  // from several threads.
  std::mutex guard;
};

BCRYPT_ALG_HANDLE sha256_provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      return BCRYPT_ALG_HANDLE{nullptr};
    return h;
  }();
  if (!provider) throw std::runtime_error("SHA-256 初始化失败");
  return provider;
}

Sha256State* state(void* ctx) { return static_cast<Sha256State*>(ctx); }

}  // namespace

Sha256Stream::Sha256Stream() : ctx_(new Sha256State) {
  // The provider keeps the hash object's memory itself when given none.
  if (!BCRYPT_SUCCESS(
          ::BCryptCreateHash(sha256_provider(), &state(ctx_)->hash, nullptr, 0, nullptr, 0, 0))) {
    delete state(ctx_);
    throw std::runtime_error("SHA-256 初始化失败");
  }
}

Sha256Stream::~Sha256Stream() {
  if (state(ctx_)->hash) ::BCryptDestroyHash(state(ctx_)->hash);
  delete state(ctx_);
}

std::unique_ptr<Sha256Stream> Sha256Stream::copy() const {
  auto twin = std::make_unique<Sha256Stream>();
  Sha256State* from = state(ctx_);
  Sha256State* to = state(twin->ctx_);
  std::lock_guard<std::mutex> lock(from->guard);
  ::BCryptDestroyHash(to->hash);
  to->hash = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptDuplicateHash(from->hash, &to->hash, nullptr, 0, 0)))
    throw std::runtime_error("SHA-256 状态复制失败");
  return twin;
}

void Sha256Stream::update(const void* data, std::size_t n) {
  Sha256State* s = state(ctx_);
  const auto* p = static_cast<const unsigned char*>(data);
  // BCryptHashData takes a 32-bit length.
  while (n > 0) {
    const ULONG chunk = n > 0x40000000 ? 0x40000000 : static_cast<ULONG>(n);
    if (!BCRYPT_SUCCESS(::BCryptHashData(s->hash, const_cast<PUCHAR>(p), chunk, 0)))
      throw std::runtime_error("SHA-256 计算失败");
    p += chunk;
    n -= chunk;
  }
}

std::string Sha256Stream::hex_digest() {
  unsigned char md[32];
  if (!BCRYPT_SUCCESS(::BCryptFinishHash(state(ctx_)->hash, md, sizeof md, 0)))
    throw std::runtime_error("SHA-256 计算失败");
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : md) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace veilwright
