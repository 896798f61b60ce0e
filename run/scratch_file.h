// A temporary file of ours in the output folder that grows at its end, for
// what a run keeps aside when memory would grow too far. It is made at the
// first write (noted, so that a later run removes it should this one be
// killed) and removed with the object. Bytes that do not all go in are taken
// back: the file holds only what was written whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/safe_write.h"

namespace veilwright {

class ScratchFile {
 public:
  explicit ScratchFile(OutputDir& out) : out_(out) {}
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Appends `bytes`; 0, or the error number with which the file could not
  // be made or did not take them all (then none of them stays).
  int append(std::string_view bytes);

  // The same in parts: put() writes behind what was put since the last
  // keep() or take_back(); keep() makes it part of the file, take_back()
  // drops it.
  int put(std::string_view bytes);
  void keep();
  void take_back();

  int fd() const { return fd_; }                // -1 until the first write
  std::uint64_t size() const { return size_; }  // the bytes kept
  const std::string& name() const { return name_; }

 private:
  OutputDir& out_;
  std::string name_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t pending_ = 0;  // put since the last keep() or take_back()
};

}  // namespace veilwright
