// Room on the output folder's disk set aside for the run records. A run
// that fills the disk with copies must still be able to write results.json,
// report.html and the audit line, so that no copy stays without its record:
// a hidden temporary file in the output folder holds space (allocated, not
// written) while the files are worked on, grows with the records, and is
// removed just before the records are written. One thread uses it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/safe_write.h"

namespace veilwright {

class SpaceReserve {
 public:
  // Sets aside the first `initial` bytes. Never throws: a disk that is full
  // already shows in failure(); a file system that cannot allocate ahead
  // leaves the reserve empty and every later cover() true.
  SpaceReserve(OutputDir& out, std::uint64_t initial);
  ~SpaceReserve() { release(); }
  SpaceReserve(const SpaceReserve&) = delete;
  SpaceReserve& operator=(const SpaceReserve&) = delete;

  // Grows the reserve to at least `bytes` (in steps, so that most calls cost
  // nothing). False when the disk has no room for it; the error number is
  // then failure().
  bool cover(std::uint64_t bytes);

  // The error number of the first allocation that failed for want of room,
  // or 0.
  int failure() const { return failure_; }

  // Gives the space back; the reserve is empty afterwards.
  void release();

 private:
  OutputDir& out_;
  std::string name_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  int failure_ = 0;
};

// The run's word on its output folder's disk, shared by its workers: once
// the disk is full, no further file is worked on and no further copy is
// written, and the files left get "error" records with the disk's reason.
class DiskVerdict {
 public:
  bool full() const { return full_.load(std::memory_order_acquire); }
  // Records that the disk is full with the system's error number; the
  // first call decides the reason. Safe on any thread.
  void mark_full(int errnum);
  // The reason for the files' records ("已停止写入副本：磁盘空间不足").
  std::string reason() const;

 private:
  std::atomic<bool> full_{false};
  mutable std::mutex mutex_;
  std::string reason_;
};

}  // namespace veilwright
