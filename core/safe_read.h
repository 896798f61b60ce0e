// Reading an input file safely: the file is opened once, without blocking,
// checked on its open descriptor to be a regular file, and its bytes and
// SHA-256 come from that one descriptor, never more than the size limit
// allows. A folder below the walk's anchor that became a symbolic link after
// the walk is not read through. The functions are safe on any thread; a
// ReadFolders belongs to one thread.
#pragma once

#include <cstdint>
#include <string>

#include "core/folder_fd.h"

namespace veilwright {

// The folders a reader keeps open from one file to the next: the walk's
// anchor (or the folder of a file named directly) and the folders below it
// down to the last file's folder. Reading many files of the same folders
// then opens each folder once. A read through folders kept from before that
// fails is tried once more with every folder opened afresh, so a folder
// removed or moved meanwhile gets the answer it would get without them; a
// folder replaced by a link after it was entered is still read through the
// descriptor opened before (the folder the walk listed), never the link.
class ReadFolders {
 public:
  // The folder `comps` below the folder `base` (opened following links: the
  // user named it; the rest without). Returns a descriptor owned by this
  // object, valid until the next call; -1 with errno on failure, with
  // `failed_at` the failing component's index (SIZE_MAX for `base`).
  int enter(const std::string& base, const std::vector<std::string_view>& comps,
            std::size_t& failed_at);
  // True when the last enter() started from a base kept from before.
  bool reused() const { return reused_; }
  // Closes every folder.
  void reset();

 private:
  std::string base_;
  UniqueFd base_fd_;
  FolderChain chain_;
  bool reused_ = false;
};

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
                              const std::string& anchor = "", ReadFolders* folders = nullptr);

// Opens the file as read_regular_file does, for a caller that reads it in
// pieces (pread): the descriptor and, in `size`, the file's size. Throws
// like read_regular_file.
UniqueFd open_regular_file(const std::string& path, std::int64_t& size,
                           const std::string& anchor = "");

// The size of the file (links at its own name followed), reached as
// read_regular_file reaches it; -1 with the error number in `err` when it
// cannot be read (vanished, a dangling link, a loop). Throws
// std::runtime_error when a folder below the anchor became a link.
std::int64_t file_size_beneath(const std::string& path, const std::string& anchor, int& err,
                               ReadFolders* folders = nullptr);

// As read_regular_file, but streams the content through SHA-256 in chunks
// and keeps none of it.
FileDigest hash_regular_file(const std::string& path, std::int64_t limit,
                             const std::string& anchor = "", ReadFolders* folders = nullptr);

}  // namespace veilwright
