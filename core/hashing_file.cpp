// The digest of a file, read through the one safe-open path; apart from the
// digest of bytes so that hashing needs no file layer.
#include "core/hashing.h"
#include "core/safe_read.h"

namespace veilwright {

std::string sha256_file(const std::string& path) { return hash_regular_file(path, -1).sha256; }

}  // namespace veilwright
