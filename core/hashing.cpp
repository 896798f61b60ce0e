/*
 * Hashes an in-memory byte string in one pass of a Sha256Stream.
 */
#include "core/hashing.h"

namespace veilwright {

std::string sha256_bytes(std::string_view data) {
  Sha256Stream d;
  d.update(data.data(), data.size());
  return d.hex_digest();
}

}  // namespace veilwright
