// SHA-256 digests as 64 lower-case hexadecimal digits.
#pragma once

#include <string>
#include <string_view>

namespace veilwright {

std::string sha256_bytes(std::string_view data);

// Streams the file in chunks of 1 MiB, so memory stays bounded.
// Throws std::runtime_error with the system's description when the file
// cannot be opened or read.
std::string sha256_file(const std::string& path);

}  // namespace veilwright
