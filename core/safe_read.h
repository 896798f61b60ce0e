// Reading an input file safely: the file is opened once, without blocking,
// checked on its open descriptor to be a regular file, and its bytes and
// SHA-256 come from that one descriptor, never more than the size limit
// allows. A folder below the walk's anchor that became a symbolic link after
// the walk is not read through. Stateless; safe on any thread.
#pragma once

#include <cstdint>
#include <string>

namespace veilwright {

// The whole content of a file and its SHA-256 (64 lower-case hex digits).
struct FileContent {
  std::string bytes;
  std::string sha256;
};

// The SHA-256 and size of a file that was hashed but not kept.
struct FileDigest {
  std::string sha256;
  std::int64_t size = 0;
};

// Reads the file at the absolute `path`. `anchor` is the folder the walk
// started from (the user's input folder, links in it followed), or "" for a
// file the user named directly: every folder between the anchor and the file
// must still be a real folder, while the anchor itself and the file's own
// name may be links. `limit` is the largest size accepted, in bytes (a
// negative limit means none).
// Throws std::runtime_error with a Chinese message when the file cannot be
// opened or read, is not a regular file (a FIFO, a device, a folder), a
// folder on the way became a link, or the file holds more than `limit` bytes.
FileContent read_regular_file(const std::string& path, std::int64_t limit,
                              const std::string& anchor = "");

// The size of the file (links at its own name followed), reached as
// read_regular_file reaches it; -1 with the error number in `err` when it
// cannot be read (vanished, a dangling link, a loop). Throws
// std::runtime_error when a folder below the anchor became a link.
std::int64_t file_size_beneath(const std::string& path, const std::string& anchor, int& err);

// As read_regular_file, but streams the content through SHA-256 in chunks of
// 1 MiB and keeps none of it.
FileDigest hash_regular_file(const std::string& path, std::int64_t limit,
                             const std::string& anchor = "");

}  // namespace veilwright
