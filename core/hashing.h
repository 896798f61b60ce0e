// SHA-256 digests as 64 lower-case hexadecimal digits.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace veilwright {

// SHA-256 fed piece by piece, for callers that hash while they read.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void update(const void* data, std::size_t n);
  // The digest of everything fed so far; call once.
  std::string hex_digest();
  // A new stream that has been fed what this one has, so that a common
  // prefix is hashed once. Safe to call from several threads at once.
  std::unique_ptr<Sha256Stream> copy() const;

 private:
  void* ctx_;
};

std::string sha256_bytes(std::string_view data);

// Streams the file in chunks of 1 MiB, so memory stays bounded.
// Throws std::runtime_error with the system's description when the file
// cannot be opened or read.
std::string sha256_file(const std::string& path);

}  // namespace veilwright
